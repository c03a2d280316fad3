/*
 * Holds the build identifier that get_build_info answers with a "build." prefix.
 */
#pragma once

#include <string_view>

namespace pelmora::app {

inline constexpr std::string_view kBuildIdentifier = "260809_1616_bc404ad";

}  // namespace pelmora::app
