#pragma once

#include <string_view>

namespace pelmora::tunnels {

// File and image names of the tunnel client for the build's platform.
#ifdef _WIN32
inline constexpr std::string_view kDefaultClientFileName = "frpc_windows_amd64.exe";
#else
inline constexpr std::string_view kDefaultClientFileName = "frpc_linux_amd64";
#endif

}  // namespace pelmora::tunnels
