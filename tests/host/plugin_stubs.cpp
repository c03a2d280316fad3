/*
 * Keeps the test host's window registry and the table of command handlers behind the shell's HTTP
 * bridge. The constructor builds the table once and hands it to the nested Host, which the bridge
 * backend asks for pages, events, folders and tasks; receive forwards each page request to it.
 * Window state, document counts and dialog answers sit under mutex_, which handlers and test
 * controls both take. Changes are announced through broadcast_, and page changes through
 * host_->pages_changed(); both happen after the lock is released.
 */
#include "plugin_stubs.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "core/event_name.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/plugin_args.hpp"

namespace pelmora::test_host {
namespace fs = std::filesystem;
namespace {

// Shared error text for a command whose argument is absent or not a string, e.g. "invalid args
// `url` for command `plugin:http|fetch`: ...".
std::string invalid(const std::string& key, std::string_view what) {
  return fmt::format("invalid args `{}` for command `{}`: missing or of the wrong type", what, key);
}

using shell::options_of;

std::optional<std::string> text(const Json& args, const char* name) { return shell::text_arg(args, name); }

}  // namespace

// The shell's side of the host's bridge: what the plugins need of it, and
// the windows' pages for the bridge's checks.
class PluginStubs::Host final : public shell::HttpBridgeBackend {
 public:
  // Reads base_url and commands from the stubs' settings, so the stubs must finish building
  // settings_ first; the constructor creates Host last.
  Host(PluginStubs& stubs, shell::PluginTable plugins)
      : HttpBridgeBackend(stubs.settings_.base_url, stubs.settings_.commands, std::move(plugins)), stubs_(stubs) {}

  // Gives the bridge the page address and document count of a window, or nullopt for an unknown
  // label.
  std::optional<Page> page_of(std::string_view label) override {
    std::lock_guard<std::mutex> held(stubs_.mutex_);
    for (const auto& [known, window] : stubs_.windows_)
      if (known == label) return Page{window.url, window.documents};
    return std::nullopt;
  }
  void post_to_main(std::function<void()> task) override { stubs_.settings_.post_to_main(std::move(task)); }

  const shell::AppFolders& folders() const override { return stubs_.settings_.folders; }
  TaskPool& tasks() override { return tasks_; }
  Status emit_event(std::string_view name, const Json& payload) override {
    return stubs_.settings_.emit(name, payload);
  }
  // Only window main shows a page, in the browser.
  void deliver_to(std::string_view label, std::string_view name, const Json& payload) override {
    if (label == "main") stubs_.broadcast_(std::string(name), payload);
  }
  // Pre-increment makes the first id 1, and each later one is unique. The counter is atomic, so
  // ids are drawn without taking mutex_.
  std::uint64_t next_listener_id() override { return ++listeners_; }
  // Holds at most the one start link from the settings.
  std::optional<std::vector<std::string>> current_deep_link() const override {
    if (!stubs_.settings_.start_link) return std::nullopt;
    return std::vector<std::string>{*stubs_.settings_.start_link};
  }
  bool url_scheme_registered() override { return true; }
  Status register_url_scheme() override { return {}; }
  void request_exit(int code) override { stubs_.exit_(code); }
  Status open_external_url(std::string_view) override { return {}; }
  // The user's folders below the home of the host's environment: HOME,
  // or USERPROFILE where there is no HOME (Windows).
  std::optional<std::string> user_folder(std::string_view name) override {
    const char* home = std::getenv("HOME");
    if (home == nullptr) home = std::getenv("USERPROFILE");
    if (name == "Home" && home != nullptr) return std::string(home);
    if (name == "Temp") return fs::temp_directory_path().string();
    if (home != nullptr && (name == "Download" || name == "Picture" || name == "Document" || name == "Desktop"))
      return (fs::path(home) / (std::string(name) + "s")).string();
    return std::nullopt;
  }
  std::string shell_version() const override { return "pelmora-test-host"; }

 private:
  PluginStubs& stubs_;
  TaskPool tasks_{1};
  std::atomic<std::uint64_t> listeners_{0};
};

PluginStubs::PluginStubs(Settings settings, const FakeService& service, Broadcast broadcast,
                         std::function<void(int)> exit)
    : settings_(std::move(settings)), service_(service), broadcast_(std::move(broadcast)), exit_(std::move(exit)) {
  // Main is the first entry and starts at document 0, so its first new_document yields 1. It is
  // focused, undecorated and titled "Pelmora".
  windows_.emplace_back("main", Window{settings_.base_url + "/", false, false, true, true, false, true, "Pelmora", 0});
  // plugin_table's handlers capture this, so the stubs must outlive host_; host_ is declared last,
  // so it is destroyed first.
  host_ = std::make_unique<Host>(*this, plugin_table());
}

PluginStubs::~PluginStubs() = default;

void PluginStubs::receive(shell::HttpPageRequest request, std::function<void(shell::HttpPageAnswer)> done) {
  host_->receive(std::move(request), std::move(done));
}

// An unknown label leaves every count alone and answers 0. pages_changed still runs, after the
// lock is released.
std::uint64_t PluginStubs::new_document(const std::string& label) {
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (auto& [known, window] : windows_)
      if (known == label) number = ++window.documents;
  }
  host_->pages_changed();
  return number;
}

// Main answers 0 until its first new_document.
std::uint64_t PluginStubs::document_of(const std::string& label) const {
  std::lock_guard<std::mutex> held(mutex_);
  for (const auto& [known, window] : windows_)
    if (known == label) return window.documents;
  return 0;
}

// The handlers that the host's bridge routes to, by command: the
// launcher's own where they work without a desktop, stand-ins for the rest.
shell::PluginTable PluginStubs::plugin_table() {
  // The launcher's plugins go in first. The dialog loop below skips keys already in the table, so
  // an earlier registration wins.
  shell::PluginTable table;
  shell::add_fs_plugin(table);
  shell::add_path_plugin(table);
  shell::add_app_plugin(table);
  shell::add_event_plugin(table);
  // Wraps a synchronous function so its result, value or failure, is replied at once.
  auto answer = [&table](const std::string& key, std::function<Result<Json>(const Json& args)> run) {
    table.add(key, [run = std::move(run)](shell::PluginCall& call) { call.reply(run(call.args)); });
  };
  // All these window operations share window_command, which picks the behaviour by the op name
  // captured here.
  for (const char* op : {"get_all_windows", "is_maximized", "is_minimized", "is_visible", "is_focused", "is_decorated",
                         "is_resizable", "title", "maximize", "unmaximize", "internal_toggle_maximize", "close",
                         "minimize", "hide", "show", "set_focus", "center", "start_dragging"})
    answer(fmt::format("plugin:window|{}", op),
           [this, op = std::string(op)](const Json& args) { return window_command(op, args); });
  answer("plugin:webview|get_all_webviews",
         [this](const Json& args) { return window_command("get_all_webviews", args); });
  answer("plugin:webview|create_webview_window", [this](const Json& args) { return create_window(options_of(args)); });
  answer("plugin:http|fetch", [this](const Json& args) { return http_fetch(args); });
  // Only checks the address with check_opener_url; nothing is opened.
  answer("plugin:opener|open_url", [](const Json& args) -> Result<Json> {
    auto url = text(args, "url");
    if (!url) return fail(invalid("plugin:opener|open_url", "url"));
    if (auto allowed = shell::check_opener_url(*url); !allowed) return fail(allowed.error());
    return Json(nullptr);
  });
  answer("plugin:opener|reveal_item_in_dir", [this](const Json& args) -> Result<Json> {
    auto path = text(args, "path");
    if (!path) return fail(invalid("plugin:opener|reveal_item_in_dir", "path"));
    // The path must pass check_fs_path against the application's folders; nothing is revealed.
    if (!shell::check_fs_path(*path, settings_.folders)) return fail(fmt::format("Not allowed to open path {}", *path));
    return Json(nullptr);
  });
  answer("plugin:notification|is_permission_granted", [](const Json&) { return Json(true); });
  for (const char* op : {"request_permission", "permission_state"})
    answer(fmt::format("plugin:notification|{}", op), [](const Json&) { return Json("granted"); });
  for (const char* op : {"notify", "show"})
    answer(fmt::format("plugin:notification|{}", op), [](const Json&) { return Json(nullptr); });
  answer("plugin:deep-link|get_current",
         [this](const Json&) { return settings_.start_link ? Json::array({*settings_.start_link}) : Json(nullptr); });
  // op is a copy for each pass, so each lambda keeps its own name.
  for (const std::string op : {"is_registered", "register"})
    answer("plugin:deep-link|" + op, [op](const Json& args) -> Result<Json> {
      // A missing protocol becomes "". is_registered answers whether the scheme is in the
      // manifest; register fails for any scheme not listed there.
      auto schemes = shell::manifest::deep_link_schemes();
      const std::string scheme = text(args, "protocol").value_or("");
      const bool known = std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
      if (op == "is_registered") return Json(known);
      if (!known) return fail(fmt::format("the scheme {} is not configured", scheme));
      return Json(nullptr);
    });
  // Every dialog the grants name answers what the test set for its kind.
  for (const auto& grant : shell::manifest::grants()) {
    const std::string key(grant.command);
    if (!key.starts_with("plugin:dialog|") || table.find(key) != nullptr) continue;
    // The captured op is the part after '|', e.g. "plugin:dialog|open" gives "open", which is the
    // key that set_dialog_answer stores under.
    answer(key, [this, op = key.substr(key.find('|') + 1)](const Json&) -> Result<Json> {
      std::lock_guard<std::mutex> held(mutex_);
      if (auto it = dialog_answers_.find(op); it != dialog_answers_.end()) return it->second;
      return op == "ask" || op == "confirm" ? Json(false) : Json(nullptr);
    });
  }
  answer("plugin:process|exit", [this](const Json& args) {
    // The code comes from args.code; args that are not an object, or lack code, exit with 0.
    exit_(args.is_object() ? args.value("code", 0) : 0);
    return Json(nullptr);
  });
  return table;
}

// --- windows ---------------------------------------------------------------

Json PluginStubs::window_labels() const {
  Json labels = Json::array();
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

void PluginStubs::close_window(const std::string& label) {
  std::erase_if(windows_, [&](const auto& entry) { return entry.first == label; });
}

// A unique_lock lets the maximize and close branches release mutex_ before broadcasting or calling
// pages_changed.
Result<Json> PluginStubs::window_command(const std::string& op, const Json& args) {
  std::unique_lock<std::mutex> held(mutex_);
  // window_labels reads windows_ without locking, so it relies on mutex_ being held here.
  if (op == "get_all_windows" || op == "get_all_webviews") return window_labels();
  // Without a label the command acts on main.
  const std::string label = text(args, "label").value_or("main");
  auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& entry) { return entry.first == label; });
  if (found == windows_.end()) return fail(fmt::format("window not found: {}", label));
  Window& window = found->second;
  if (op == "is_maximized") return Json(window.maximized);
  if (op == "is_minimized") return Json(window.minimized);
  if (op == "is_visible") return Json(window.visible);
  if (op == "is_focused") return Json(window.focused);
  if (op == "is_decorated") return Json(window.decorated);
  if (op == "is_resizable") return Json(window.resizable);
  if (op == "title") return Json(window.title);
  if (op == "maximize" || op == "unmaximize" || op == "internal_toggle_maximize") {
    // Toggle flips the flag; maximize sets it and unmaximize clears it. The resize event always
    // reports 1100 by 720.
    window.maximized = op == "internal_toggle_maximize" ? !window.maximized : op == "maximize";
    held.unlock();
    broadcast_("window://resize", Json{{"label", label}, {"width", 1100}, {"height", 720}});
    return Json(nullptr);
  }
  if (op == "close") {
    // Window main hands a close to its page; any other window closes.
    if (label != "main") close_window(label);
    held.unlock();
    host_->pages_changed();
    if (label == "main") broadcast_("window://close-requested", Json{{"label", "main"}});
    else broadcast_("window://destroyed", Json{{"label", label}});
    return Json(nullptr);
  }
  if (op == "minimize") window.minimized = true;
  else if (op == "hide") window.visible = false;
  else if (op == "show") window.visible = true, window.minimized = false;
  else if (op == "set_focus") window.focused = true;
  else if (op != "center" && op != "start_dragging") return fail(app::Dispatcher::not_found_text("plugin:window|" + op));
  return Json(nullptr);
}

Result<Json> PluginStubs::create_window(const Json& options) {
  const std::string key = "plugin:webview|create_webview_window";
  auto label = text(options, "label");
  // The label must pass the same check as event names.
  if (!label || !is_valid_event_name(*label)) return fail(invalid(key, "label"));
  Window window;
  // Unlike main, a created window is decorated and resizable unless the options say otherwise. Its
  // document count starts at the struct's default of 1.
  window.url = text(options, "url").value_or("index.html");
  window.title = text(options, "title").value_or("");
  window.decorated = options.value("decorations", true);
  window.resizable = options.value("resizable", true);
  {
    std::lock_guard<std::mutex> held(mutex_);
    // A duplicate label fails before anything is stored or broadcast.
    for (const auto& [known, existing] : windows_)
      if (known == *label) return fail(fmt::format("a webview with label `{}` already exists", *label));
    windows_.emplace_back(*label, window);
  }
  // Created is broadcast before navigation, after the lock is released.
  broadcast_("window://created", Json{{"label", *label}});
  broadcast_("window://navigation", Json{{"label", *label}, {"url", window.url}});
  return Json(nullptr);
}

// Each navigation counts a new document, e.g. 2 becomes 3. An unknown label fails without
// broadcasting.
Status PluginStubs::navigate(const std::string& label, const std::string& url) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& entry) { return entry.first == label; });
    if (found == windows_.end()) return fail(fmt::format("window not found: {}", label));
    found->second.url = url;
    ++found->second.documents;
  }
  host_->pages_changed();
  broadcast_("window://navigation", Json{{"label", label}, {"url", url}});
  return {};
}

Status PluginStubs::close_by_user(const std::string& label) {
  // Goes through the same path as the page's plugin:window|close, so main only gets a close
  // request while other windows are removed.
  auto closed = window_command("close", Json{{"label", label}});
  if (!closed) return fail(closed.error());
  return {};
}

void PluginStubs::set_dialog_answer(const std::string& kind, Json answer) {
  std::lock_guard<std::mutex> held(mutex_);
  dialog_answers_[kind] = std::move(answer);
}

Json PluginStubs::state() const {
  std::lock_guard<std::mutex> held(mutex_);
  Json windows = Json::object();
  for (const auto& [label, window] : windows_)
    windows[label] = {{"url", window.url},         {"maximized", window.maximized}, {"minimized", window.minimized},
                      {"visible", window.visible}, {"focused", window.focused},     {"title", window.title}};
  // front() is always main, since the constructor adds it first and close never erases it.
  return Json{{"windows", windows}, {"maximized", windows_.front().second.maximized}};
}

// --- HTTP ------------------------------------------------------------------

Result<Json> PluginStubs::http_fetch(const Json& args) {
  // Arguments may arrive wrapped in clientConfig or bare.
  const Json& options = args.contains("clientConfig") ? args["clientConfig"] : args;
  auto url = text(options, "url");
  if (!url) return fail(invalid("plugin:http|fetch", "url"));
  // The plugin's scope here is the host itself, which plays every service.
  const std::string base = settings_.base_url + "/";
  if (url->rfind(base, 0) != 0) return fail(fmt::format("url not allowed on the configured scope: {}", *url));
  // That url gives target "/api/items?page=2", path "/api/items" and query "page=2". Without '?',
  // the query is "".
  const std::string target = "/" + url->substr(base.size());
  const auto question = target.find('?');
  const std::string path = target.substr(0, question);
  const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  auto answer = service_.find(path, query);
  Json headers = Json::array();
  // A missing fixture still succeeds, with a 404 answer rather than a failure.
  if (!answer) return Json{{"status", 404}, {"headers", headers}, {"body", "no fixture for " + path}, {"url", *url}};
  // Headers go out as [name, value] pairs in the fixture's order.
  for (const auto& [name, value] : answer->headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", answer->status}, {"headers", headers}, {"body", answer->body}, {"url", *url}};
}

}  // namespace pelmora::test_host
