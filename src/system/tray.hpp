#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "system/tray_menu.hpp"

namespace pelmora::app {
class Core;
}

// The tray's behaviour: the menu it shows and what its items and icon do.
// The desktop shell renders the menu and calls the handlers on the main
// thread.
namespace pelmora::system {

// The tunnels running now (a snapshot of the registry), in the menu's order.
std::vector<TrayTunnel> running_tunnels(app::Core& core);
TrayMenu current_tray_menu(app::Core& core);

// Acts on the chosen menu item. Stopping a tunnel runs on a worker, so the
// window never waits for a kill; quitting with the tunnels waits at most
// `quit_kill_budget` for the kills before it exits.
void handle_tray_menu_event(app::Core& core, std::string_view id,
                            std::chrono::milliseconds quit_kill_budget = std::chrono::seconds(5));

struct TrayIconEvent {
  enum class Kind {
    Click,
    DoubleClick,
    Enter,
    Move,
    Leave,
    // AppIndicator has no left click; its secondary activation (a middle
    // click on most desktops) stands in for it.
    SecondaryActivate,
  };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };

  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

// The release of a left click (or the secondary activation) shows the
// main window; every other icon event is ignored.
void handle_tray_icon_event(app::Core& core, const TrayIconEvent& event);

}  // namespace pelmora::system
