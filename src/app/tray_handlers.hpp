#pragma once

#include <chrono>
#include <string_view>

#include "system/tray.hpp"

namespace pelmora::app {

class LauncherState;

// What the tray's items and icon do. The desktop shell calls the handlers
// on the main thread.

// How long a quit from the tray waits: for the tunnel clients to end, and
// for the page to write what it keeps before it goes.
struct QuitBudgets {
  std::chrono::milliseconds kill = std::chrono::seconds(5);
  std::chrono::milliseconds page = std::chrono::seconds(2);
};

// Acts on the chosen menu item. Stopping a tunnel runs on a worker, so the
// window never waits for a kill; quitting with the tunnels sends every kill
// at once and goes on when each client is gone, or after `budgets.kill`
// with the ones still there named in the log (and leaves at once). A quit
// lets the page write its storage first, waiting `budgets.page` at most.
void handle_tray_menu_event(LauncherState& core, std::string_view id, const QuitBudgets& budgets = {});

// The release of a left click (or the secondary activation) shows the
// main window; every other icon event is ignored.
void handle_tray_icon_event(LauncherState& core, const system::TrayIconEvent& event);

}  // namespace pelmora::app
