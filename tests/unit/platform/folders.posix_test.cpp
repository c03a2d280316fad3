/*
 * Checks the per-user base folders on POSIX. Each of config, local data, cache and state comes
 * from its XDG variable when that holds an absolute path. Otherwise it is HOME joined with a fixed
 * fallback. When HOME is unset or empty, the account's home from the password database is used
 * instead. The shell's app_folders, built on these, must then still give absolute paths.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/logic/app_folders.hpp"
#include "support/scoped_environment.hpp"

namespace pelmora::platform {
namespace {
namespace fs = std::filesystem;

using testing::ScopedEnvironment;

TEST(UserFolders, XdgVariablesThenTheHomeFolder) {
  struct Case {
    const char* variable;
    Result<fs::path> (*folder)();
    const char* fallback;
  } kinds[] = {{"XDG_CONFIG_HOME", config_dir, ".config"},
               {"XDG_DATA_HOME", local_data_dir, ".local/share"},
               {"XDG_CACHE_HOME", cache_dir, ".cache"},
               {"XDG_STATE_HOME", state_dir, ".local/state"}};
  // The running user's account record; its pw_dir is copied into a path at once, since getpwuid
  // may reuse its storage.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  const fs::path account_home = account->pw_dir;
  for (const auto& kind : kinds) {
    // A fresh ScopedEnvironment for each kind, so no variable set for one kind carries into the
    // next.
    ScopedEnvironment env;
    env.set("HOME", "/home/tester");
    env.set(kind.variable, "/var/xdg");
    EXPECT_EQ(*kind.folder(), fs::path("/var/xdg")) << kind.variable;
    // Only an absolute path counts.
    for (const char* ignored : {"", "relative/dir"}) {
      // An empty value and a relative one are both passed over, e.g. XDG_CACHE_HOME=relative/dir
      // gives /home/tester/.cache.
      env.set(kind.variable, std::string(ignored));
      EXPECT_EQ(*kind.folder(), fs::path("/home/tester") / kind.fallback) << kind.variable << "=" << ignored;
    }
    env.set(kind.variable, std::nullopt);
    EXPECT_EQ(*kind.folder(), fs::path("/home/tester") / kind.fallback) << kind.variable;
    // Without HOME (or with an empty one) the account's home, never a
    // relative folder.
    for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
      // The first pass unsets HOME and the second sets it empty; both must fall back to
      // account_home, never to a bare relative ".config".
      env.set("HOME", home);
      auto folder = kind.folder();
      ASSERT_TRUE(folder) << kind.variable;
      EXPECT_EQ(*folder, account_home / kind.fallback) << kind.variable;
    }
  }
}

TEST(UserFolders, TheShellsFoldersWithoutHome) {
  ScopedEnvironment env;
  env.set("HOME", std::nullopt);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
    env.set(name, std::nullopt);
  // Every XDG variable and HOME are unset, so each folder rests on the account home alone.
  auto folders = shell::app_folders("com.pm-dkz.app");
  ASSERT_TRUE(folders);
  for (const auto& folder : {folders->config, folders->data, folders->local_data, folders->cache, folders->log})
    EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_EQ(folders->local_data, *local_data_dir() / "com.pm-dkz.app");
}

}  // namespace
}  // namespace pelmora::platform
