/*
 * Builds the tray menu from the tunnels the frpc process registry holds now, sorted with
 * sort_for_menu, and decides which tray icon events bring up the main window.
 */
#include "system/tray.hpp"

#include "system/tray_refresh.hpp"

namespace pelmora::system {

std::vector<TrayTunnel> running_tunnels(const tunnels::FrpcProcesses& processes) {
  std::vector<TrayTunnel> running;
  for (auto& tunnel : processes.snapshot()) running.push_back({tunnel.id, tunnel.name});
  sort_for_menu(running);
  return running;
}

TrayMenu current_tray_menu(const tunnels::FrpcProcesses& processes) {
  return build_tray_menu(running_tunnels(processes));
}

bool shows_main_window(const TrayIconEvent& event) {
  using Kind = TrayIconEvent::Kind;
  // Only the release of a left click counts, so one click shows the window once.
  const bool left_release = event.kind == Kind::Click && event.button == TrayIconEvent::Button::Left &&
                            event.state == TrayIconEvent::ButtonState::Up;
  return left_release || event.kind == Kind::SecondaryActivate;
}

}  // namespace pelmora::system
