#pragma once

#include <filesystem>

#include "core/result.hpp"

// The per-user base folders that the launcher's own folders are joined to.
// Elsewhere than on Windows they are the XDG base folders: the variable when
// it holds an absolute path, else the default below the home folder, which
// is $HOME when set and not empty, else the account's home from the user
// database. Error: "unknown path" when there is no home folder at all.
namespace pelmora::platform {

// Local (non-roaming) application data: FOLDERID_LocalAppData on Windows,
// ${XDG_DATA_HOME:-$HOME/.local/share} elsewhere.
Result<std::filesystem::path> local_data_dir();

// The user's configuration folder: FOLDERID_RoamingAppData on Windows,
// ${XDG_CONFIG_HOME:-$HOME/.config} elsewhere.
Result<std::filesystem::path> config_dir();

// Caches: FOLDERID_LocalAppData on Windows, ${XDG_CACHE_HOME:-$HOME/.cache}
// elsewhere.
Result<std::filesystem::path> cache_dir();

// State that follows the user (roaming data): FOLDERID_RoamingAppData on
// Windows, ${XDG_STATE_HOME:-$HOME/.local/state} elsewhere.
Result<std::filesystem::path> state_dir();

}  // namespace pelmora::platform
