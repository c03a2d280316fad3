#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "system/tray_menu.hpp"

namespace pelmora::system {

struct TrayRefreshTiming {
  // A rebuild waits until requests have stopped for this long...
  std::chrono::milliseconds quiet{100};
  // ...but no longer than this after the first request it serves.
  std::chrono::milliseconds longest{1000};
};

// Turns the rebuild requests of tunnel starts and stops into few rebuilds:
// at most one is pending at a time, it runs on the main thread once a burst
// of requests has settled, and the menu is replaced only when the set of
// running tunnels differs from the one it shows. Rebuilding the menu costs
// the main thread and the indicator service far more than the comparison,
// so a hundred starts in a row end in one or two rebuilds.
class TrayRefresh {
 public:
  using Clock = std::chrono::steady_clock;
  struct Hooks {
    // Runs a task on the main thread after a delay; callable from any thread.
    std::function<void(std::chrono::milliseconds, std::function<void()>)> post_to_main_after;
    // The running tunnels now (takes the registry's lock itself).
    std::function<std::vector<TrayTunnel>()> running;
    // Puts a menu in the tray; main thread.
    std::function<void(const TrayMenu&)> show;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
  };

  explicit TrayRefresh(Hooks hooks, TrayRefreshTiming timing = {});
  ~TrayRefresh();
  TrayRefresh(const TrayRefresh&) = delete;
  TrayRefresh& operator=(const TrayRefresh&) = delete;

  // Asks for a rebuild; any thread, never blocks on the main thread. The
  // tray starts out showing the menu without tunnels.
  void request();
  void set_timing(TrayRefreshTiming timing);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The running tunnels in the menu's order: numeric ids by value, then the
// others by text.
void sort_for_menu(std::vector<TrayTunnel>& running);

}  // namespace pelmora::system
