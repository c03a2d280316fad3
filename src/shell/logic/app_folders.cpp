/*
 * Maps the five application folder names to paths, and builds those paths by joining the
 * identifier onto the platform's base folders. app_folders fills an AppFolders once. by_variable
 * and by_directory_name then only read its fields.
 */
#include "shell/logic/app_folders.hpp"

#include "platform/folders.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;

std::optional<fs::path> AppFolders::by_variable(std::string_view name) const {
  if (name == "$APPCONFIG") return config;
  if (name == "$APPDATA") return data;
  if (name == "$APPLOCALDATA") return local_data;
  if (name == "$APPCACHE") return cache;
  if (name == "$APPLOG") return log;
  // Matching is exact and case-sensitive, so "$appdata" gives nothing.
  return std::nullopt;
}

std::optional<fs::path> AppFolders::by_directory_name(std::string_view name) const {
  if (name == "AppConfig") return config;
  if (name == "AppData") return data;
  if (name == "AppLocalData") return local_data;
  if (name == "AppCache") return cache;
  if (name == "AppLog") return log;
  return std::nullopt;
}

Result<AppFolders> app_folders(std::string_view identifier) {
  auto config = platform::config_dir();
  auto data = platform::local_data_dir();
  auto cache = platform::cache_dir();
  auto state = platform::state_dir();
  // A base folder that could not be found fails the whole call with that folder's error, so no
  // partly filled result is returned.
  for (auto* base : {&config, &data, &cache, &state})
    if (!*base) return fail(base->error());
  const fs::path id(identifier);
  // The braces fill config, data, local_data, cache and log in that order. With identifier "x",
  // data is state/x and log is state/x/logs, while local_data is the local data folder joined with
  // x.
  return AppFolders{*config / id, *state / id, *data / id, *cache / id, *state / id / "logs"};
}

}  // namespace pelmora::shell
