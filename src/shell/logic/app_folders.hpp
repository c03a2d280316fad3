#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::shell {

// The application's own folders, the ones that the "$APPCONFIG", "$APPDATA",
// "$APPLOCALDATA", "$APPCACHE" and "$APPLOG" scope variables name. On Linux
// they live under the XDG base folders, each joined with the application
// identifier: config, state (the roaming data), data (the data directory of
// the settings), cache, and state/logs.
struct AppFolders {
  std::filesystem::path config, data, local_data, cache, log;

  // The folder for a scope variable ("$APPDATA") or a directory name of the
  // path resolver ("AppData"); nothing for another name.
  std::optional<std::filesystem::path> by_variable(std::string_view name) const;
  std::optional<std::filesystem::path> by_directory_name(std::string_view name) const;
};

// The folders for the environment of this process.
Result<AppFolders> app_folders(std::string_view identifier);

}  // namespace pelmora::shell
