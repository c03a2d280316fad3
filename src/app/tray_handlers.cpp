#include "app/tray_handlers.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/launcher_state.hpp"

namespace pelmora::app {
namespace {

constexpr std::string_view kCopyPrefix = "copy_link_";
constexpr std::string_view kStopPrefix = "stop_";

void show_main_window(LauncherState& core) {
  if (core.shell().main_window_exists()) core.shell().show_main_window();
}

void copy_link(LauncherState& core, const std::string& id) {
  for (const auto& tunnel : core.frpc_processes().snapshot()) {
    if (tunnel.id != id) continue;
    (void)core.events().emit("tray-copy-link", Json(tunnel.remote));
    return;
  }
}

void stop_tunnel(LauncherState& core, std::string id) {
  core.tasks().post([&core, id = std::move(id)] {
    (void)core.frpc_processes().stop(id);
    (void)core.events().emit("tunnels-stopped", Json(nullptr));
  });
}

// Ends every client at once, each on a thread of its own: a kill waits
// until its process is collected, and one that does not end must hold up
// neither the kills of the others nor the worker pool. Waits for them up to
// `budget` and answers the ones that had not ended by then.
std::vector<std::string> end_every_tunnel(tunnels::FrpcProcesses& registry, std::chrono::milliseconds budget) {
  struct Ending {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<bool> ended;
  };
  auto tunnels = registry.take_all();
  auto ending = std::make_shared<Ending>();
  ending->ended.assign(tunnels.size(), false);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < tunnels.size(); ++i) {
    auto& instance = tunnels[i].second;
    names.push_back(fmt::format("{} (PID {})", instance.name.empty() ? tunnels[i].first : instance.name, instance.pid));
    std::thread([ending, i, child = std::move(instance.child)]() mutable {
      (void)child.kill_tree();
      std::lock_guard<std::mutex> held(ending->mutex);
      ending->ended[i] = true;
      ending->done.notify_all();
    }).detach();
  }
  std::unique_lock<std::mutex> held(ending->mutex);
  ending->done.wait_for(held, budget, [&] {
    return std::all_of(ending->ended.begin(), ending->ended.end(), [](bool ended) { return ended; });
  });
  std::vector<std::string> left;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!ending->ended[i]) left.push_back(names[i]);
  return left;
}

// The page keeps its log in browser storage and writes it when it is
// hidden or closed, which an ending event loop does not wait for. A quit
// from the tray tells the page that it goes; the page writes what it holds
// and ends the launcher itself. A page that does not do so within `budget`
// (or no page at all) is not waited for.
constexpr std::string_view kPageGoesScript =
    "try { window.dispatchEvent(new Event('pagehide')) } finally { window.__PELMORA__.invoke('exit_app') }";

void quit_after_page(LauncherState& core, std::chrono::milliseconds budget) {
  if (!core.shell().main_window_exists() || !core.shell().eval_in_main_window(kPageGoesScript))
    return core.shell().request_exit(0);
  core.shell().post_to_main_after(budget, [&core] { core.shell().request_exit(0); });
}

void quit_with_tunnels(LauncherState& core, const QuitBudgets& budgets) {
  auto left = end_every_tunnel(core.frpc_processes(), budgets.kill);
  if (!left.empty()) {
    fmt::print(stderr, "退出时仍有隧道未结束（已发出结束信号）: {}\n", fmt::join(left, ", "));
    // Their output readers may wait for them for ever: leave at once.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  quit_after_page(core, budgets.page);
}

}  // namespace

void handle_tray_menu_event(LauncherState& core, std::string_view id, const QuitBudgets& budgets) {
  if (id == "show") return show_main_window(core);
  if (id.starts_with(kCopyPrefix)) return copy_link(core, std::string(id.substr(kCopyPrefix.size())));
  if (id.starts_with(kStopPrefix)) return stop_tunnel(core, std::string(id.substr(kStopPrefix.size())));
  if (id == "quit_with_frpc") return quit_with_tunnels(core, budgets);
  if (id == "quit_keep_frpc") return quit_after_page(core, budgets.page);
}

void handle_tray_icon_event(LauncherState& core, const system::TrayIconEvent& event) {
  if (system::shows_main_window(event)) show_main_window(core);
}

}  // namespace pelmora::app
