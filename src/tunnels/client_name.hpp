#pragma once

#include <string_view>

#include "core/build_platform.hpp"

namespace pelmora::tunnels {

// File and image names of the tunnel client for the build's platform. The
// image name is what "stop every client" matches, whatever file name the
// settings record.
inline constexpr std::string_view kDefaultClientFileName = kClientFileName;
inline constexpr std::string_view kClientImageName = kClientFileName;

}  // namespace pelmora::tunnels
