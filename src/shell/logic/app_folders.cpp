#include "shell/logic/app_folders.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;

std::optional<fs::path> AppFolders::by_variable(std::string_view name) const {
  if (name == "$APPCONFIG") return config;
  if (name == "$APPDATA") return data;
  if (name == "$APPLOCALDATA") return local_data;
  if (name == "$APPCACHE") return cache;
  if (name == "$APPLOG") return log;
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

}  // namespace pelmora::shell
