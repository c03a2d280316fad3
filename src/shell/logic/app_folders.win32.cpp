#include "shell/logic/app_folders.hpp"

#include "platform/folders.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;

// Windows keeps configuration and data in the roaming application data
// folder, the cache and the logs in the local one.
Result<AppFolders> app_folders(std::string_view identifier) {
  auto roaming = platform::config_dir();
  if (!roaming) return fail(roaming.error());
  auto local = platform::local_data_dir();
  if (!local) return fail(local.error());
  const fs::path id(identifier);
  return AppFolders{*roaming / id, *roaming / id, *local / id, *local / id, *local / id / "logs"};
}

}  // namespace pelmora::shell
