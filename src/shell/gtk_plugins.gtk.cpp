#include "shell/gtk_plugins.hpp"

#include "shell/gtk_shell.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {

PluginTable gtk_shell_plugins() {
  PluginTable table;
  add_neutral_plugins(table);
  add_window_plugin(table);
  add_webview_plugin(table);
  add_dialog_plugin(table);
  add_notification_plugin(table);
  return table;
}

GtkShell& shell_of(PluginCall& call) { return static_cast<GtkShell&>(call.host); }

// The request came from this window's page a moment ago, on this thread.
WebWindow& caller_window(PluginCall& call) { return *shell_of(call).web_window(call.caller.window); }

}  // namespace pelmora::shell
