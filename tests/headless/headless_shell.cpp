/*
 * Stands in for the windowed shell, with one mutex guarding every piece of recorded state. Tasks
 * posted from any thread wait in `tasks_`, or in `delayed_` keyed by due time. `run()` and
 * `run_pending()` move due delayed tasks into the queue and run them with the lock released, so
 * tasks may post more work. Events, scripts, tray menus and deep-link arguments are only recorded
 * so that tests can read copies of them later. Exit codes end `run()` once the immediate queue is
 * empty.
 */
#include "headless/headless_shell.hpp"

namespace pelmora::app {

// A delivery rule that returns a text rejects the event before it is recorded. The sink is copied
// under the lock and called outside it, so a sink that posts or delivers again cannot deadlock on
// `mutex_`.
Status HeadlessShell::deliver_event(std::string_view name, const Json& payload, EventTarget target) {
  Event event{std::string(name), payload, target};
  EventSink sink;
  {
    std::lock_guard<std::mutex> held(mutex_);
    if (delivery_failure_) {
      if (auto text = delivery_failure_(event)) return fail(*text);
    }
    events_.push_back(event);
    sink = sink_;
  }
  if (sink) sink(event);
  return {};
}

void HeadlessShell::request_exit(int code) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    // Only the first exit code is kept; later requests still wake the loop.
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
}

void HeadlessShell::post_to_main(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

void HeadlessShell::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // A zero or negative delay goes straight to the immediate queue.
  if (delay <= std::chrono::milliseconds::zero()) return post_to_main(std::move(task));
  {
    std::lock_guard<std::mutex> held(mutex_);
    delayed_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  wake_.notify_all();
}

void HeadlessShell::queue_due_tasks() {
  const auto now = std::chrono::steady_clock::now();
  // `delayed_` is ordered by due time, so the loop stops at the first task not yet due.
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    tasks_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

Status HeadlessShell::eval_in_main_window(std::string_view script) {
  std::lock_guard<std::mutex> held(mutex_);
  if (!main_window_) return fail("window main not found");
  scripts_.emplace_back(script);
  return {};
}

void HeadlessShell::show_main_window() {
  std::lock_guard<std::mutex> held(mutex_);
  if (main_window_) ++main_window_shown_;
}

int HeadlessShell::main_window_shown() const {
  std::lock_guard<std::mutex> held(mutex_);
  return main_window_shown_;
}

void HeadlessShell::show_tray_menu(const system::TrayMenu& menu) {
  std::lock_guard<std::mutex> held(mutex_);
  ++tray_rebuilds_;
  tray_menu_ = menu;
}

void HeadlessShell::handle_deep_link_arguments(const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> held(mutex_);
  deep_link_arguments_.push_back(args);
}

int HeadlessShell::run() {
  std::unique_lock<std::mutex> held(mutex_);
  for (;;) {
    queue_due_tasks();
    // One task runs per pass with the lock released, then the due check repeats. The exit code is
    // checked only once the queue is empty, so tasks queued before `request_exit` still run.
    // Delayed tasks not yet due are not run.
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      held.unlock();
      task();
      held.lock();
      continue;
    }
    if (exit_code_) return *exit_code_;
    // There is no predicate here; a spurious wakeup just loops back to the checks above.
    if (delayed_.empty())
      wake_.wait(held);
    else
      wake_.wait_until(held, delayed_.begin()->first);
  }
}

void HeadlessShell::run_pending() {
  std::deque<std::function<void()>> pending;
  {
    std::lock_guard<std::mutex> held(mutex_);
    queue_due_tasks();
    // The swap takes a snapshot, so tasks that these tasks post run on the next call rather than
    // this one.
    pending.swap(tasks_);
  }
  for (auto& task : pending) task();
}

void HeadlessShell::set_event_sink(EventSink sink) {
  std::lock_guard<std::mutex> held(mutex_);
  sink_ = std::move(sink);
}

std::vector<HeadlessShell::Event> HeadlessShell::events() const {
  std::lock_guard<std::mutex> held(mutex_);
  return events_;
}

std::vector<std::string> HeadlessShell::scripts() const {
  std::lock_guard<std::mutex> held(mutex_);
  return scripts_;
}

std::vector<std::vector<std::string>> HeadlessShell::deep_link_arguments() const {
  std::lock_guard<std::mutex> held(mutex_);
  return deep_link_arguments_;
}

int HeadlessShell::tray_rebuilds() const {
  std::lock_guard<std::mutex> held(mutex_);
  return tray_rebuilds_;
}

system::TrayMenu HeadlessShell::tray_menu() const {
  std::lock_guard<std::mutex> held(mutex_);
  return tray_menu_;
}

std::optional<int> HeadlessShell::exit_code() const {
  std::lock_guard<std::mutex> held(mutex_);
  return exit_code_;
}

}  // namespace pelmora::app
