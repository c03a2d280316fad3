#include "app/tray_handlers.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "app/core.hpp"

namespace pelmora::app {
namespace {

constexpr std::string_view kCopyPrefix = "copy_link_";
constexpr std::string_view kStopPrefix = "stop_";

void show_main_window(Core& core) {
  if (core.shell().main_window_exists()) core.shell().show_main_window();
}

void copy_link(Core& core, const std::string& id) {
  for (const auto& tunnel : core.frpc_processes().snapshot()) {
    if (tunnel.id != id) continue;
    (void)core.events().emit("tray-copy-link", Json(tunnel.remote));
    return;
  }
}

void stop_tunnel(Core& core, std::string id) {
  core.tasks().post([&core, id = std::move(id)] {
    (void)core.frpc_processes().stop(id);
    (void)core.events().emit("tunnels-stopped", Json(nullptr));
  });
}

void quit_with_tunnels(Core& core, std::chrono::milliseconds budget) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  core.tasks().post([&core, done] {
    (void)core.frpc_processes().stop_all();
    done->set_value();
  });
  if (finished.wait_for(budget) != std::future_status::ready) {
    // A child that does not end even when killed must not keep the
    // launcher from quitting: leave at once, without waiting for it.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  core.shell().request_exit(0);
}

}  // namespace

void handle_tray_menu_event(Core& core, std::string_view id, std::chrono::milliseconds quit_kill_budget) {
  if (id == "show") return show_main_window(core);
  if (id.starts_with(kCopyPrefix)) return copy_link(core, std::string(id.substr(kCopyPrefix.size())));
  if (id.starts_with(kStopPrefix)) return stop_tunnel(core, std::string(id.substr(kStopPrefix.size())));
  if (id == "quit_with_frpc") return quit_with_tunnels(core, quit_kill_budget);
  if (id == "quit_keep_frpc") return core.shell().request_exit(0);
}

void handle_tray_icon_event(Core& core, const system::TrayIconEvent& event) {
  if (system::shows_main_window(event)) show_main_window(core);
}

}  // namespace pelmora::app
