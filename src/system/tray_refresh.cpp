/*
 * request() stamps the time under the mutex and, unless a rebuild is already pending, posts one
 * delayed fire to the main thread. fire() re-checks whether the burst has settled and either posts
 * itself again for the remaining time, or clears pending, reads and sorts the tunnels and shows a
 * new menu. Posted tasks hold only a weak pointer to the shared State, so one that runs after the
 * TrayRefresh is gone does nothing.
 */
#include "system/tray_refresh.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

namespace pelmora::system {

struct TrayRefresh::State {
  Hooks hooks;
  std::mutex mutex;
  TrayRefreshTiming timing;
  bool pending = false;
  Clock::time_point first_request, last_request;
  // What the tray shows; touched on the main thread only.
  std::vector<TrayTunnel> shown;
};

namespace {

using State = TrayRefresh::State;

void post(const std::shared_ptr<State>& state, std::chrono::milliseconds delay);

void fire(const std::shared_ptr<State>& state) {
  std::optional<std::chrono::milliseconds> again;
  {
    std::lock_guard<std::mutex> held(state->mutex);
    const auto now = state->hooks.now();
    // With quiet 100 ms and longest 1000 ms, a first request at 0 and a last one at 950 settle at
    // min(1050, 1000) = 1000.
    const auto settle = std::min(state->last_request + state->timing.quiet, state->first_request + state->timing.longest);
    if (settle > now)
      again = std::chrono::ceil<std::chrono::milliseconds>(settle - now);
    else
      state->pending = false;  // a request from here on schedules a new rebuild
  }
  if (again) return post(state, *again);

  auto running = state->hooks.running();
  sort_for_menu(running);
  // Since shown starts empty, an empty tunnel list never calls show.
  if (running == state->shown) return;
  state->shown = std::move(running);
  state->hooks.show(build_tray_menu(state->shown));
}

void post(const std::shared_ptr<State>& state, std::chrono::milliseconds delay) {
  state->hooks.post_to_main_after(delay, [weak = std::weak_ptr<State>(state)] {
    if (auto alive = weak.lock()) fire(alive);
  });
}

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

TrayRefresh::TrayRefresh(Hooks hooks, TrayRefreshTiming timing) : state_(std::make_shared<State>()) {
  state_->hooks = std::move(hooks);
  state_->timing = timing;
}

TrayRefresh::~TrayRefresh() = default;

void TrayRefresh::request() {
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> held(state_->mutex);
    const auto now = state_->hooks.now();
    state_->last_request = now;
    // While a rebuild is pending, later requests only move last_request, pushing the settle time
    // out but never past first_request + longest.
    if (state_->pending) return;
    state_->pending = true;
    state_->first_request = now;
    delay = state_->timing.quiet;
  }
  post(state_, delay);
}

void TrayRefresh::set_timing(TrayRefreshTiming timing) {
  std::lock_guard<std::mutex> held(state_->mutex);
  state_->timing = timing;
}

void sort_for_menu(std::vector<TrayTunnel>& running) {
  std::sort(running.begin(), running.end(), [](const TrayTunnel& a, const TrayTunnel& b) {
    const bool a_number = all_digits(a.id), b_number = all_digits(b.id);
    if (a_number != b_number) return a_number;
    // Numeric ids compare by length first, so "9" comes before "10", an order that plain text
    // comparison would reverse.
    if (a_number && a.id.size() != b.id.size()) return a.id.size() < b.id.size();
    return a.id < b.id;
  });
}

}  // namespace pelmora::system
