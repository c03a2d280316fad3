/*
 * Resolves the XDG base folders: each accessor names its variable and its default below home, and
 * xdg_dir takes the variable when it is an absolute path, else joins the default to home_dir.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include "core/environment.hpp"

namespace pelmora::platform {
namespace {

std::optional<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset and falls through to the user database entry for the real user
  // id.
  if (auto home = environment::get("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return std::filesystem::path(entry->pw_dir);
  return std::nullopt;
}

// An XDG variable counts only when it holds an absolute path.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  // A relative value such as XDG_CONFIG_HOME=cfg is ignored, giving $HOME/.config instead.
  if (auto value = environment::get(variable); value && !value->empty() && (*value)[0] == '/')
    return std::filesystem::path(*value);
  auto home = home_dir();
  if (!home) return fail("unknown path");
  return *home / fallback;
}

}  // namespace

Result<std::filesystem::path> local_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

Result<std::filesystem::path> config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

Result<std::filesystem::path> state_dir() { return xdg_dir("XDG_STATE_HOME", ".local/state"); }

}  // namespace pelmora::platform
