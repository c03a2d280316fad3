#pragma once

#include <filesystem>

#include "core/result.hpp"

// The per-user base folders that the launcher's own folders are joined to.
namespace pelmora::platform {

// Local (non-roaming) application data: FOLDERID_LocalAppData on Windows,
// ${XDG_DATA_HOME:-$HOME/.local/share} elsewhere.
Result<std::filesystem::path> local_data_dir();

// The user's configuration folder: ${XDG_CONFIG_HOME:-$HOME/.config}.
Result<std::filesystem::path> config_dir();

}  // namespace pelmora::platform
