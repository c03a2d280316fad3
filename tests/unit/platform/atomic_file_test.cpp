#include "platform/atomic_file.hpp"

#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace pelmora
