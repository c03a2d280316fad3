#pragma once

#include <vector>

#include "system/tray_menu.hpp"
#include "tunnels/frpc_processes.hpp"

// The tray's menu as the running tunnels make it. The handlers of its items
// and icon act on the launcher's shared state (app/tray_handlers.hpp).
namespace pelmora::system {

// The tunnels running now (a snapshot of the registry), in the menu's order.
std::vector<TrayTunnel> running_tunnels(const tunnels::FrpcProcesses& processes);
TrayMenu current_tray_menu(const tunnels::FrpcProcesses& processes);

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

// True for the icon events that show the main window: the release of a
// left click, or the secondary activation.
bool shows_main_window(const TrayIconEvent& event);

}  // namespace pelmora::system
