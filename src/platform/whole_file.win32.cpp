/*
 * Reads a file whole on Windows by streaming a binary ifstream's buffer into a string; open and
 * read failures report the text for the current errno.
 */
#include "platform/whole_file.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/os_error.hpp"

namespace pelmora::platform {

Result<std::string> read_whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(os_error_message(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail(os_error_message(errno));
  return text.str();
}

}  // namespace pelmora::platform
