/*
 * Checks read_whole_file, which returns a file's exact bytes or, on failure, the system's message
 * for the error. It also checks the two forms of that message.
 */
#include "platform/whole_file.hpp"

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "core/os_error.hpp"
#include "support/temp_dir.hpp"

namespace pelmora::platform {
namespace {

TEST(WholeFile, BytesAsTheyAreOrTheSystemsText) {
  testing::TempDir temp;
  // The length 8 keeps the embedded NUL and the 0xff byte, which a plain C string would cut off at
  // the NUL.
  const std::string bytes = std::string("line\r\n\0\xff", 8) + std::string(20000, 'x');
  testing::write_file(temp.path() / "data.bin", bytes);
  testing::write_file(temp.path() / "empty", "");
  EXPECT_EQ(*read_whole_file(temp.path() / "data.bin"), bytes);
  EXPECT_EQ(*read_whole_file(temp.path() / "empty"), "");
  auto missing = read_whole_file(temp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_message(ENOENT));
#ifndef _WIN32
  auto folder = read_whole_file(temp.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), os_error_message(EISDIR));
#endif
}

// os_error_message gives the bare system text; os_error_text appends the number as " (os error
// N)".
TEST(OsError, TheTwoForms) {
  EXPECT_EQ(os_error_message(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace pelmora::platform
