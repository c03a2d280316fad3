#include "platform/atomic_file.hpp"

#include <atomic>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/whole_file.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Over an existing file and as a new one, in a folder and under a name
// beyond ASCII (the user's folders on Windows often are): the new bytes in
// place and no temporary file left beside them.
TEST(AtomicFile, ReplacesAnExistingFileUnderNonAsciiPaths) {
  testing::TempDir temp;
  const fs::path dir = temp.path() / fs::path(u8"用户 Müller");
  fs::create_directories(dir);
  const fs::path file = dir / fs::path(u8"配置 config.json");
  testing::write_file(file, "old contents that are longer than the new");

  ASSERT_TRUE(platform::replace_file_atomically(file, "{\"new\":true}\r\n", 0600));
  EXPECT_EQ(read_file(file), "{\"new\":true}\r\n");
  EXPECT_EQ(entries(dir), 1u);

  const fs::path fresh = dir / fs::path(u8"新的.txt");
  ASSERT_TRUE(platform::replace_file_atomically(fresh, "", 0600));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(read_file(fresh), "");
  EXPECT_EQ(entries(dir), 2u);

  auto missing = platform::replace_file_atomically(dir / "no such folder" / "x", "x", 0600);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
  EXPECT_EQ(entries(dir), 2u);
}

// A reader beside a writer that keeps replacing the file (the settings file
// is looked at while the launcher saves it) finds it on every look, and
// reads the old or the new contents whole. A write may fail while a reader
// holds the file open (Windows refuses to replace an open file): the next
// save writes it again.
TEST(AtomicFile, AConcurrentReaderAlwaysFindsTheOldOrTheNewFile) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string first(300, 'a'), second(500, 'b');
  testing::write_file(file, first);

  std::atomic<bool> writing{true};
  int replaced = 0;
  std::string write_error;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      if (auto status = platform::replace_file_atomically(file, i % 2 ? first : second, 0600)) {
        ++replaced;
      } else if (write_error.empty()) {
        write_error = status.error();
      }
    }
    writing = false;
  });
  int looks = 0, missing = 0, torn = 0;
  while (writing) {
    ++looks;
    std::error_code ec;
    if (fs::status(file, ec).type() != fs::file_type::regular) ++missing;
    if (auto text = platform::read_whole_file(file); text && *text != first && *text != second) ++torn;
  }
  writer.join();
  EXPECT_EQ(missing, 0) << "of " << looks << " looks";
  EXPECT_EQ(torn, 0) << "of " << looks << " looks";
  EXPECT_GT(replaced, 0) << write_error;
  EXPECT_GT(looks, 0);
  EXPECT_EQ(entries(temp.path()), 1u);
}

}  // namespace
}  // namespace pelmora
