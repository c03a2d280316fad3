#pragma once

#include <chrono>
#include <string_view>

#include "system/tray.hpp"

namespace pelmora::app {

class LauncherState;

// What the tray's items and icon do. The desktop shell calls the handlers
// on the main thread.

// Acts on the chosen menu item. Stopping a tunnel runs on a worker, so the
// window never waits for a kill; quitting with the tunnels sends every kill
// at once and exits when each client is gone, or after `quit_kill_budget`
// with the ones still there named in the log.
void handle_tray_menu_event(LauncherState& core, std::string_view id,
                            std::chrono::milliseconds quit_kill_budget = std::chrono::seconds(5));

// The release of a left click (or the secondary activation) shows the
// main window; every other icon event is ignored.
void handle_tray_icon_event(LauncherState& core, const system::TrayIconEvent& event);

}  // namespace pelmora::app
