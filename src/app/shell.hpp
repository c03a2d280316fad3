#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "system/tray_menu.hpp"

namespace pelmora::app {

using pelmora::EventTarget;

// What the native core asks of the desktop shell. The GTK shell implements
// it for the launcher; a headless stand-in implements it for tests and the
// test host.
class Shell {
 public:
  virtual ~Shell() = default;

  // Hands an event whose name was already checked to the pages. May be
  // called from any thread.
  virtual Status deliver_event(std::string_view name, const Json& payload, EventTarget target) = 0;
  // Waits at most `limit` while the events that wait for the pages are too
  // many (see EventSink::wait_for_room). Any thread but the main thread.
  virtual bool wait_for_room(std::chrono::milliseconds limit) {
    (void)limit;
    return true;
  }

  // Ends the event loop; the process exits with `code`.
  virtual void request_exit(int code) = 0;

  // Runs `task` on the main thread (the window event loop).
  virtual void post_to_main(std::function<void()> task) = 0;
  // The same, `delay` from now; callable from any thread.
  virtual void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  virtual bool main_window_exists() = 0;
  // Shows window "main" and gives it the focus; failures are ignored.
  virtual void show_main_window() = 0;
  virtual Status eval_in_main_window(std::string_view script) = 0;

  // Start-up steps that the shell owns.
  virtual Status register_url_scheme() = 0;
  virtual Status create_tray() = 0;
  virtual Status register_notification_identity() = 0;

  // Puts `menu` in the tray in place of the one it shows; main thread only.
  // The core decides when (see system::TrayRefresh).
  virtual void show_tray_menu(const system::TrayMenu& menu) = 0;

  // The deep-link plugin's handling of a second start's arguments.
  virtual void handle_deep_link_arguments(const std::vector<std::string>& args) = 0;
};

}  // namespace pelmora::app
