#pragma once

#include <string_view>

#include "core/result.hpp"
#include "update/updater.hpp"

namespace pelmora::update {

// Puts a verified package in place, the way this system installs it (see
// `Updater::install`).
Status install_package(std::string_view package, const UpdaterSettings& settings);

}  // namespace pelmora::update
