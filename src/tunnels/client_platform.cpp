/*
 * Maps "windows", "linux" or "macos" to the names a client release uses: the archive's OS word and
 * extension, the executable name kept in the data directory, and the folder and file path inside
 * the archive.
 */
#include "tunnels/client_platform.hpp"

#include <fmt/format.h>

namespace pelmora::tunnels {

Result<ClientPlatform> client_platform(std::string_view os_name) {
  std::string archive_os;
  std::string suffix;
  if (os_name == "windows") {
    archive_os = "windows";
    suffix = ".exe";
  } else if (os_name == "linux") {
    archive_os = "linux";
  } else if (os_name == "macos") {
    archive_os = "darwin";
  } else {
    return fail("不支持的操作系统");
  }
  ClientPlatform p;
  p.archive_os = archive_os;
  p.extension = os_name == "windows" ? "zip" : "tar.gz";
  // For "macos" this gives "frpc_darwin_amd64" with no suffix; only "windows" adds ".exe".
  p.executable = fmt::format("frpc_{}_{}{}", archive_os, kClientArchitecture, suffix);
  // The release archives name their folder after the architecture with "64"
  // appended once more: frpc_linux_amd6464.
  p.nested_directory = fmt::format("frpc_{}_{}64", archive_os, kClientArchitecture);
  p.nested_executable = fmt::format("{}/frpc{}", p.nested_directory, suffix);
  return p;
}

}  // namespace pelmora::tunnels
