#pragma once

#include <functional>

#include "shell/logic/plugin_host.hpp"

// The plugins that need Win32: dialog and notification.
namespace pelmora::shell {

class TrayIcon;

void add_win32_dialog_plugin(PluginTable& table);
// Notifications are the tray icon's balloon: `tray` answers the icon in
// place, or none.
void add_win32_notification_plugin(PluginTable& table, std::function<TrayIcon*()> tray);

// Every plugin that the Windows shell serves.
PluginTable win32_shell_plugins(std::function<TrayIcon*()> tray);

}  // namespace pelmora::shell
