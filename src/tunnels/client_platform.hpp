#pragma once

#include <string>
#include <string_view>

#include "core/build_platform.hpp"
#include "core/result.hpp"

namespace pelmora::tunnels {

inline constexpr std::string_view kClientArchitecture = "amd64";

// What a client release looks like for one operating system.
struct ClientPlatform {
  std::string archive_os;         // "windows", "linux", "darwin"
  std::string extension;          // "zip" on Windows, "tar.gz" elsewhere
  std::string executable;         // e.g. "frpc_linux_amd64"
  std::string nested_directory;   // e.g. "frpc_linux_amd6464"
  std::string nested_executable;  // e.g. "frpc_linux_amd6464/frpc"
};

// "windows", "linux" or "macos"; any other name gives "不支持的操作系统".
Result<ClientPlatform> client_platform(std::string_view os_name);

}  // namespace pelmora::tunnels
