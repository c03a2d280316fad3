// The desktop shell's plugin table (GTK's, or Win32's on Windows) against
// the grant table; builds the table only, so it needs no display.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/logic/manifest.hpp"
#ifdef _WIN32
#include "shell/win32_plugins.hpp"
#else
#include "shell/gtk_plugins.hpp"
#endif

namespace pelmora::shell {
namespace {

PluginTable shell_plugins() {
#ifdef _WIN32
  // Only the table's find and keys are used in this file.
  return win32_shell_plugins({});
#else
  return gtk_shell_plugins();
#endif
}

// Because the set is sorted, the failure messages list keys in a stable order, one per indented
// line; an empty set yields an empty string.
std::string listed(const std::set<std::string>& keys) {
  std::string out;
  for (const auto& key : keys) out += "\n  " + key;
  return out;
}

// Granted, but served by no plugin of this shell: the page gets "Command
// {} not found" for them. A command that joins the grants needs a handler or
// a line here.
const std::set<std::string>& granted_unserved() {
  // Built once, on the first call, by the lambda invoked here; later calls return the same set.
  static const std::set<std::string> keys = [] {
    const std::pair<const char*, std::vector<const char*>> by_plugin[] = {
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"deep-link", {"unregister"}},
        {"fs", {"copy_file", "create", "fstat", "ftruncate", "lstat", "open", "read", "read_text_file_lines",
                "read_text_file_lines_next", "rename", "seek", "stat", "truncate", "unwatch", "watch", "write"}},
        {"http", {"fetch_cancel", "fetch_read_body", "fetch_send"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                          "get_pending", "list_channels", "register_action_types", "register_listener",
                          "remove_active"}},
        {"path", {"resolve"}},
        {"process", {"restart"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                  "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"available_monitors", "create", "current_monitor", "cursor_position", "inner_position",
                    "is_always_on_top", "is_enabled", "is_fullscreen", "monitor_from_point", "outer_position",
                    "primary_monitor", "set_always_on_top", "set_effects", "theme"}},
    };
    std::set<std::string> out;
    // Each key takes the form plugin:NAME|COMMAND. For example, deep-link with unregister gives
    // plugin:deep-link|unregister, which must equal the text of grant.command exactly to match.
    for (const auto& [plugin, commands] : by_plugin)
      for (const char* command : commands) out.insert(std::string("plugin:") + plugin + "|" + command);
    return out;
  }();
  return keys;
}

// Checks in both directions against the unserved list. A grant with neither a handler nor a
// listing counts as missing. A listed key that now has a handler is reported too, so the list
// cannot keep entries that no longer apply.
TEST(ShellPlugins, EveryGrantedCommandHasAHandlerOrIsListedAsUnserved) {
  const PluginTable table = shell_plugins();
  std::set<std::string> missing, served_anyway;
  for (const auto& grant : manifest::grants()) {
    const std::string key(grant.command);
    // find gives nullptr for a key the shell's table does not hold.
    const bool served = table.find(key) != nullptr;
    if (!served && granted_unserved().count(key) == 0) missing.insert(key);
    if (served && granted_unserved().count(key) != 0) served_anyway.insert(key);
  }
  EXPECT_TRUE(missing.empty()) << "granted without a handler:" << listed(missing);
  EXPECT_TRUE(served_anyway.empty()) << "listed as unserved but served:" << listed(served_anyway);
}

// The reverse check: a handler whose key no grant names can never be called from a page, so its
// presence fails the test.
TEST(ShellPlugins, EveryHandlerIsGranted) {
  std::set<std::string> granted;
  // Collected into a set so that each shell key is looked up once, and repeated grants of one
  // command count as a single grant.
  for (const auto& grant : manifest::grants()) granted.insert(std::string(grant.command));
  std::set<std::string> unreachable;
  for (const auto& key : shell_plugins().keys())
    if (granted.count(key) == 0) unreachable.insert(key);
  EXPECT_TRUE(unreachable.empty()) << "handlers that no page may call:" << listed(unreachable);
}

}  // namespace
}  // namespace pelmora::shell
