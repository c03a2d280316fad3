#pragma once

#include "shell/logic/plugin_host.hpp"

// The plugins that need GTK: dialog and notification. Their
// handlers run only in the GTK shell, whose PluginHost they are given.
namespace pelmora::shell {

class GtkShell;
class WebWindow;

void add_dialog_plugin(PluginTable& table);
void add_notification_plugin(PluginTable& table);

// Every plugin that the GTK shell serves.
PluginTable gtk_shell_plugins();

// The GTK shell behind a call, and the window that made it.
GtkShell& shell_of(PluginCall& call);
WebWindow& caller_window(PluginCall& call);

}  // namespace pelmora::shell
