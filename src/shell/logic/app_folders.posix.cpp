#include "shell/logic/app_folders.hpp"

#include "core/environment.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
Result<fs::path> xdg_base(std::string_view variable, std::string_view fallback) {
  if (auto value = environment::get(variable); value && !value->empty() && fs::path(*value).is_absolute())
    return fs::path(*value);
  auto home = environment::get("HOME");
  if (!home || home->empty()) return fail("could not find the home directory");
  return fs::path(*home) / fallback;
}

}  // namespace

Result<AppFolders> app_folders(std::string_view identifier) {
  auto config = xdg_base("XDG_CONFIG_HOME", ".config");
  auto data = xdg_base("XDG_DATA_HOME", ".local/share");
  auto cache = xdg_base("XDG_CACHE_HOME", ".cache");
  auto state = xdg_base("XDG_STATE_HOME", ".local/state");
  for (auto* base : {&config, &data, &cache, &state})
    if (!*base) return fail(base->error());
  const fs::path id(identifier);
  return AppFolders{*config / id, *state / id, *data / id, *cache / id, *state / id / "logs"};
}

}  // namespace pelmora::shell
