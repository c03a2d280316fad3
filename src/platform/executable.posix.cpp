/*
 * Resolves the running program's path from the /proc/self/exe link; any read failure returns the
 * system's message.
 */
#include "platform/executable.hpp"

#include <system_error>

namespace pelmora::platform {

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

}  // namespace pelmora::platform
