/*
 * TestView stands in for the engine's page, and TestWindow pairs it with the PageGlue it reports
 * to. TestShell plays window host, page shell and bridge backend at once, and it owns the Bridge.
 * A test drives a page through TestView::go and post, which call the glue as the engine's client.
 * What the shell does in return lands in public vectors (navigations, scripts run, deliveries,
 * answers, deep links) for the test to read. Work posted to the main thread waits in a queue until
 * run_posted, so the test decides when it runs.
 */
#pragma once

// A web engine of the tests' own behind the shell's engine seam, and a shell
// of windows made of it: the shell's glue (PageGlue, the bridge, the window
// plugins) runs against it as it does against WebKitGTK, without a display.
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/task_pool.hpp"
#include "shell/logic/bridge.hpp"
#include "shell/logic/bridge_script.hpp"
#include "shell/logic/engine.hpp"
#include "shell/logic/page_glue.hpp"
#include "shell/logic/shell_window.hpp"

namespace pelmora::shell::test_engine {

// One view: what the shell put into it, and the engine's side of a page's
// life (a navigation asked for and committed, a message posted).
class TestView final : public EngineView {
 public:
  // A document script as the shell registered it: its source and the script world it was asked to
  // run in.
  struct Script {
    std::string text;
    ScriptWorld world;
  };
  // Every URL the shell told this view to load, in call order.
  std::vector<std::string> navigations;
  // Scripts currently registered, keyed by the id add_document_script returned. A removed id
  // disappears from the map.
  std::map<ScriptId, Script> document_scripts;
  std::vector<std::string> ran;  // scripts run in the shown document

  explicit TestView(EngineClient& client) : client_(client) {}

  void navigate(const std::string& url) override { navigations.push_back(url); }
  // Ids start at 1 and only increase, so a view never reuses one.
  ScriptId add_document_script(const std::string& script, ScriptWorld world) override {
    document_scripts.emplace(next_, Script{script, world});
    return next_++;
  }
  void remove_document_script(ScriptId id) override { document_scripts.erase(id); }
  // The completion callback runs at once on the calling thread, before run_script returns.
  void run_script(std::string_view script, std::function<void()> done) override {
    ran.emplace_back(script);
    if (done) done();
  }

  // The page goes to `url` the way an engine does it: it asks, and shows
  // the document when the shell lets it. Answers the shell's decision.
  EngineClient::Navigation go(const std::string& url, bool new_window = false, bool user_gesture = false) {
    // Only an allowed navigation in this same window commits and loads. A new-window request, even
    // when allowed, leaves this view's page untouched and just returns the decision.
    auto decision = client_.navigation_requested(url, new_window, user_gesture);
    if (decision == EngineClient::Navigation::Allow && !new_window) {
      client_.navigation_committed(url);
      client_.page_loaded();
    }
    return decision;
  }
  // Feeds text to the client exactly as if the page had posted it.
  void post(std::string_view text) { client_.message_received(text); }

 private:
  EngineClient& client_;
  ScriptId next_ = 1;
};

// A window of the test shell: its glue and its view, and a window state
// that the window plugins change.
class TestWindow final : public ShellWindow {
 public:
  // glue is declared before view and so is built first; view keeps a reference to glue as its
  // engine client.
  TestWindow(PageShell& shell, const WindowSpec& spec) : glue(shell, spec), view(glue) {}
  PageGlue glue;
  TestView view;
  // Flags the window plugins flip. A window starts shown, not maximised, not minimised.
  bool shown = true, is_maximized = false, is_minimized = false, close_requested = false, dragged = false;

  const std::string& label() const override { return glue.label(); }
  // Showing also undoes a minimise, as a real window does.
  void show() override { shown = true, is_minimized = false; }
  void hide() override { shown = false; }
  void focus() override { show(); }
  void maximize() override { is_maximized = true; }
  void unmaximize() override { is_maximized = false; }
  void minimize() override { is_minimized = true; }
  void center() override {}
  void request_close() override { close_requested = true; }
  void start_dragging() override { dragged = true; }
  bool maximized() const override { return is_maximized; }
  bool minimized() const override { return is_minimized; }
  bool visible() const override { return shown; }
  // Focus is modelled as visibility: focus() just shows the window, and a shown window counts as
  // focused.
  bool focused() const override { return shown; }
  // Decorations, resizability, title and size are read from the spec the window was created with,
  // so create options appear here unchanged.
  bool decorated() const override { return glue.spec().decorations; }
  bool resizable() const override { return glue.spec().resizable; }
  std::string title() const override { return glue.spec().title; }
  double scale_factor() const override { return 1; }
  WindowSize inner_size() const override { return {glue.spec().width, glue.spec().height}; }
  // The test window has no frame, so its outer size equals its inner size.
  WindowSize outer_size() const override { return inner_size(); }
};

class TestShell final : public BridgeBackend, public PageShell, public WindowHost {
 public:
  struct Delivery {
    std::string label;  // empty: every window
    std::string name;
    Json payload;
  };
  struct Answer {
    std::string label;
    std::uint64_t id;
    bool ok;
    Json value;
  };

  // Events the shell delivered, in order. A delivery to every window is recorded once, with an
  // empty label.
  std::vector<Delivery> deliveries;
  // Every answer the bridge sent back to a page, in order.
  std::vector<Answer> answers;
  std::vector<std::string> opened_externally, deep_links, loaded;
  std::filesystem::path downloads;
  // Whether a tray is present. Tests switch this to false to check that hiding the main window is
  // refused.
  bool tray_host = true;

  // bridge_ is declared last, so folders_, tasks_, posted_ and windows_ are already built when the
  // Bridge receives *this, and the Bridge is destroyed before them.
  explicit TestShell(LauncherCommands commands, AppFolders folders = {})
      : folders_(std::move(folders)), bridge_(*this, std::move(commands), plugins()) {}

  // Only the neutral, window and webview plugins are registered.
  static PluginTable plugins() {
    PluginTable table;
    add_neutral_plugins(table);
    add_window_plugin(table);
    add_webview_plugin(table);
    return table;
  }

  // Throws std::out_of_range for a label that has no window.
  TestWindow& window(const std::string& label) { return *windows_.at(label); }
  // Runs the queue on the calling thread until it is empty. Tasks queued by a running task run in
  // the same call, because the loop checks the queue again after each one.
  void run_posted() {
    while (!posted_.empty()) {
      auto task = std::move(posted_.front());
      posted_.pop_front();
      task();
    }
  }

  // WindowHost
  ShellWindow* find_window(std::string_view label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, window] : windows_) labels.push_back(label);
    return labels;
  }
  Result<ShellWindow*> create_window(const WindowSpec& spec) override {
    // A duplicate label fails before anything is created, so the existing window stays as it was.
    if (windows_.count(spec.label) != 0) return fail("a webview with label `" + spec.label + "` already exists");
    auto& window = windows_[spec.label];
    window = std::make_unique<TestWindow>(*this, spec);
    // The glue starts on its view as soon as the window exists.
    window->glue.start(window->view);
    return static_cast<ShellWindow*>(window.get());
  }
  bool tray_host_present() const override { return tray_host; }

  // PageShell
  void route_message(const Caller& caller, std::uint64_t page, std::string_view text) override {
    bridge_.on_message(caller, page, text);
  }
  bool is_deep_link(std::string_view url) const override { return url.rfind("pelmora:", 0) == 0; }
  void open_deep_link(const std::string& url) override { deep_links.push_back(url); }
  Status open_external_url(std::string_view url) override {
    opened_externally.emplace_back(url);
    return {};
  }
  void deliver_to(std::string_view label, std::string_view name, const Json& payload) override {
    deliveries.push_back({std::string(label), std::string(name), payload});
  }
  void deliver_to_all(std::string_view name, const Json& payload) override { deliver_to("", name, payload); }
  void page_loaded(const std::string& label) override { loaded.push_back(label); }
  // The download folder is whatever a test put in downloads, and empty if it set nothing.
  Result<std::filesystem::path> download_folder() override { return downloads; }

  // BridgeBackend
  const AppFolders& folders() const override { return folders_; }
  TaskPool& tasks() override { return tasks_; }
  Status emit_event(std::string_view, const Json&) override { return {}; }
  // Listener ids start at 1 and increase by one per call.
  std::uint64_t next_listener_id() override { return ++listeners_; }
  std::optional<std::vector<std::string>> current_deep_link() const override { return std::nullopt; }
  bool url_scheme_registered() override { return true; }
  Status register_url_scheme() override { return {}; }
  void request_exit(int) override {}
  std::optional<std::string> user_folder(std::string_view) override { return std::nullopt; }
  std::string shell_version() const override { return "test-engine"; }
  WindowHost* window_host() override { return this; }
  // Nothing queued here runs until the test calls run_posted.
  void post_to_main(std::function<void()> task) override { posted_.push_back(std::move(task)); }
  // Reports nothing for an unknown label, and otherwise the current page generation held by that
  // window's glue.
  std::optional<std::uint64_t> page_generation(std::string_view label) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second->glue.page_generation();
  }
  // The answer goes into the page as the script that resolves its request.
  void resolve(std::string_view label, std::uint64_t id, bool ok, const Json& value) override {
    // The answer is recorded even when its window is gone. The resolving script runs only when the
    // window still exists.
    answers.push_back({std::string(label), id, ok, value});
    if (auto it = windows_.find(label); it != windows_.end())
      it->second->view.run_script(resolve_call(id, ok, value), {});
  }

 private:
  AppFolders folders_;
  TaskPool tasks_{1};
  std::deque<std::function<void()>> posted_;
  std::uint64_t listeners_ = 0;
  // std::less<> lets find take a string_view label without first building a std::string.
  std::map<std::string, std::unique_ptr<TestWindow>, std::less<>> windows_;
  Bridge bridge_;
};

}  // namespace pelmora::shell::test_engine
