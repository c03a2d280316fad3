/*
 * Tests the two steps of placing a download. safe_download_name reduces a name suggested by the
 * page to a bare file name, and claim_download_path creates that file in a folder, numbering the
 * name when it is taken. Each claim leaves a real file behind, so later claims of the same name
 * count upward.
 */
#include "shell/logic/download_target.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelmora::shell {
namespace {

TEST(DownloadTarget, SuggestedNamesBecomePlainFileNames) {
  // Each pair is a suggested name and the name expected. Folder parts are dropped, surrounding
  // spaces and leading dots are trimmed, and control characters are removed. A name left empty or
  // equal to ".." becomes "download", and non-ASCII text passes through.
  const std::pair<std::string, std::string> cases[] = {
      {"pelmora-dkz-logs-tunnel-#12-2024-05-06T03-04-05.txt", "pelmora-dkz-logs-tunnel-#12-2024-05-06T03-04-05.txt"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\a.txt", "a.txt"},
      {"..", "download"},
      {"", "download"},
      {"  .hidden ", "hidden"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"日志.txt", "日志.txt"},
      {std::string("bad\xff.txt"), "bad\xef\xbf\xbd.txt"},
  };
  for (const auto& [suggested, name] : cases) EXPECT_EQ(safe_download_name(suggested), name) << suggested;
  // Long names are cut between characters.
  std::string long_name;
  // 100 three-byte characters make 300 bytes. The result must fit in 200 bytes and still be whole
  // characters, so its size is a multiple of 3.
  for (int i = 0; i < 100; ++i) long_name += "日";
  const std::string cut = safe_download_name(long_name);
  EXPECT_LE(cut.size(), 200u);
  EXPECT_EQ(cut.size() % 3, 0u);
}

TEST(DownloadTarget, TakenNamesGetTheNextFreeNumber) {
  testing::TempDir dir;
  EXPECT_EQ(*claim_download_path(dir.path(), "logs.txt"), dir.path() / "logs.txt");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "logs.txt"));
  // "logs (1).txt" already exists, so the next claim skips to (2). The number goes before the
  // extension, and a name without one, like README, gets it at the end.
  testing::write_file(dir.path() / "logs (1).txt", "");
  EXPECT_EQ(*claim_download_path(dir.path(), "logs.txt"), dir.path() / "logs (2).txt");
  EXPECT_EQ(*claim_download_path(dir.path(), "logs.txt"), dir.path() / "logs (3).txt");
  testing::write_file(dir.path() / "README", "");
  EXPECT_EQ(*claim_download_path(dir.path(), "README"), dir.path() / "README (1)");
}

#ifndef _WIN32  // symbolic links need a privilege there
// A symbolic link with the chosen name, dangling or not, is taken: the
// download never lands where it points.
TEST(DownloadTarget, LinksAreTakenNames) {
  namespace fs = std::filesystem;
  testing::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(dir.path() / "dl");
  // This link dangles because its target does not exist yet. The later check confirms that the
  // claim never created that target through the link.
  fs::create_symlink(elsewhere / "autostart.desktop", dir.path() / "dl" / "a.txt");
  fs::create_directories(elsewhere);
  testing::write_file(elsewhere / "kept.txt", "kept");
  fs::create_symlink(elsewhere / "kept.txt", dir.path() / "dl" / "a (1).txt");
  // a.txt and a (1).txt are both links, so the claim falls to a (2).txt and writes through neither
  // of them.
  EXPECT_EQ(*claim_download_path(dir.path() / "dl", "a.txt"), dir.path() / "dl" / "a (2).txt");
  EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "autostart.desktop")));
  EXPECT_EQ(testing::read_file(elsewhere / "kept.txt"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dl" / "a.txt"));
}
#endif

}  // namespace
}  // namespace pelmora::shell
