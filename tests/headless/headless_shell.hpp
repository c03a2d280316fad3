#pragma once

#include <condition_variable>
#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.hpp"

namespace pelmora::app {

// A shell without windows: the main thread runs a plain task loop, events
// are recorded (and passed to an optional sink), tray and scheme steps
// succeed. Used by tests and by the test host that serves the page to a
// browser.
class HeadlessShell : public Shell {
 public:
  struct Event {
    std::string name;
    Json payload;
    EventTarget target;
  };
  using EventSink = std::function<void(const Event&)>;

  Status deliver_event(std::string_view name, const Json& payload, EventTarget target) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> task) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool main_window_exists() override { return main_window_; }
  void show_main_window() override;
  Status eval_in_main_window(std::string_view script) override;
  Status register_url_scheme() override { return fail_step(scheme_failure_); }
  Status create_tray() override { return fail_step(tray_failure_); }
  Status register_notification_identity() override { return fail_step(identity_failure_); }
  void show_tray_menu(const system::TrayMenu& menu) override;
  void handle_deep_link_arguments(const std::vector<std::string>& args) override;

  // Runs posted tasks until request_exit; returns the exit code.
  int run();
  // Runs the tasks posted so far and the delayed ones that are due (for
  // tests that drive the loop by hand).
  void run_pending();

  // Test controls.
  void set_main_window(bool exists) { main_window_ = exists; }
  void set_event_sink(EventSink sink);
  void fail_scheme_registration(std::string text) { scheme_failure_ = std::move(text); }
  void fail_tray(std::string text) { tray_failure_ = std::move(text); }
  void fail_notification_identity(std::string text) { identity_failure_ = std::move(text); }
  // Events for which `rule` returns a text are not delivered; the text is
  // the delivery's error.
  using DeliveryRule = std::function<std::optional<std::string>(const Event&)>;
  void fail_delivery(DeliveryRule rule) {
    std::lock_guard<std::mutex> held(mutex_);
    delivery_failure_ = std::move(rule);
  }

  std::vector<Event> events() const;
  std::vector<std::string> scripts() const;
  std::vector<std::vector<std::string>> deep_link_arguments() const;
  // How often a tray menu was put in place, and the last one.
  int tray_rebuilds() const;
  system::TrayMenu tray_menu() const;
  int main_window_shown() const;
  std::optional<int> exit_code() const;

 private:
  // Moves the delayed tasks that are due to the queue; mutex held.
  void queue_due_tasks();

  static Status fail_step(const std::optional<std::string>& failure) {
    if (failure) return fail(*failure);
    return {};
  }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> delayed_;
  std::optional<int> exit_code_;
  bool main_window_ = true;
  EventSink sink_;
  DeliveryRule delivery_failure_;
  std::vector<Event> events_;
  std::vector<std::string> scripts_;
  std::vector<std::vector<std::string>> deep_link_arguments_;
  int tray_rebuilds_ = 0;
  system::TrayMenu tray_menu_ = system::build_tray_menu({});
  int main_window_shown_ = 0;
  std::optional<std::string> scheme_failure_, tray_failure_, identity_failure_;
};

}  // namespace pelmora::app
