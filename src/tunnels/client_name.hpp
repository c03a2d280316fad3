#pragma once

#include <string_view>

namespace pelmora::tunnels {

// File and image names of the tunnel client for the build's platform. The
// image name is what "stop every client" matches, whatever file name the
// settings record.
#ifdef _WIN32
inline constexpr std::string_view kDefaultClientFileName = "frpc_windows_amd64.exe";
inline constexpr std::string_view kClientImageName = "frpc_windows_amd64.exe";
#else
inline constexpr std::string_view kDefaultClientFileName = "frpc_linux_amd64";
inline constexpr std::string_view kClientImageName = "frpc_linux_amd64";
#endif

}  // namespace pelmora::tunnels
