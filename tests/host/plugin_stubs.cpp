#include "plugin_stubs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "core/base64.hpp"
#include "core/event_name.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/manifest.hpp"

namespace pelmora::test_host {
namespace fs = std::filesystem;
namespace {

std::string invalid(const std::string& key, std::string_view what) {
  return fmt::format("invalid args `{}` for command `{}`: missing or of the wrong type", what, key);
}

std::optional<std::string> text(const Json& args, const char* name) {
  if (args.is_object() && args.contains(name) && args[name].is_string()) return args[name].get<std::string>();
  return std::nullopt;
}

const Json& options_of(const Json& args) {
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

bool recursive(const Json& args) {
  const Json& options = options_of(args);
  return options.is_object() && options.value("recursive", false);
}

}  // namespace

PluginStubs::PluginStubs(Settings settings, const FakeService& service, Broadcast broadcast, std::function<void(int)> exit)
    : settings_(std::move(settings)), service_(service), broadcast_(std::move(broadcast)), exit_(std::move(exit)) {
  windows_.emplace_back("main", Window{settings_.base_url + "/", false, false, true, true, false, true, "Pelmora"});
}

Result<Json> PluginStubs::run(const std::string& key, const Json& args) {
  // The grant table decides as it does in the launcher (the host's page
  // counts as one of the embedded pages of window "main").
  const shell::Caller caller{"main", settings_.base_url + "/", true};
  auto granted = shell::check_plugin_command(key, caller);
  if (!granted) return fail(granted.error());
  const auto bar = key.find('|');
  const std::string plugin = key.substr(7, bar - 7), op = key.substr(bar + 1);

  if (plugin == "window" || key == "plugin:webview|get_all_webviews") return window_command(op, args);
  if (key == "plugin:webview|create_webview_window") return create_window(options_of(args));
  if (plugin == "fs") return file_command(op, args);
  if (plugin == "path") return path_command(op, args);
  if (key == "plugin:http|fetch") return http_fetch(args);
  if (key == "plugin:opener|open_url") {
    auto url = text(args, "url");
    if (!url) return fail(invalid(key, "url"));
    if (auto allowed = shell::check_opener_url(*url); !allowed) return fail(allowed.error());
    return Json(nullptr);
  }
  if (key == "plugin:opener|reveal_item_in_dir") {
    auto path = text(args, "path");
    if (!path) return fail(invalid(key, "path"));
    if (!shell::check_fs_path(*path, settings_.folders)) return fail(fmt::format("Not allowed to open path {}", *path));
    return Json(nullptr);
  }
  if (key == "plugin:notification|is_permission_granted") return Json(true);
  if (key == "plugin:notification|request_permission" || key == "plugin:notification|permission_state")
    return Json("granted");
  if (key == "plugin:notification|notify" || key == "plugin:notification|show") return Json(nullptr);
  if (key == "plugin:deep-link|get_current")
    return settings_.start_link ? Json::array({*settings_.start_link}) : Json(nullptr);
  if (key == "plugin:deep-link|is_registered" || key == "plugin:deep-link|register") {
    auto schemes = shell::manifest::deep_link_schemes();
    const bool known = std::find(schemes.begin(), schemes.end(), text(args, "protocol").value_or("")) != schemes.end();
    if (op == "is_registered") return Json(known);
    if (!known) return fail(fmt::format("the scheme {} is not configured", text(args, "protocol").value_or("")));
    return Json(nullptr);
  }
  if (plugin == "dialog") {
    std::lock_guard<std::mutex> held(mutex_);
    if (auto it = dialog_answers_.find(op); it != dialog_answers_.end()) return it->second;
    return op == "ask" || op == "confirm" ? Json(false) : Json(nullptr);
  }
  if (key == "plugin:app|version") return Json(std::string(shell::manifest::package().version));
  if (key == "plugin:app|name") return Json(std::string(shell::manifest::package().name));
  if (key == "plugin:app|identifier") return Json(std::string(shell::manifest::identity().identifier));
  if (key == "plugin:process|exit") {
    exit_(args.is_object() ? args.value("code", 0) : 0);
    return Json(nullptr);
  }
  return fail(app::Dispatcher::not_found_text(key));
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

Result<Json> PluginStubs::window_command(const std::string& op, const Json& args) {
  std::unique_lock<std::mutex> held(mutex_);
  if (op == "get_all_windows" || op == "get_all_webviews") return window_labels();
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
    window.maximized = op == "internal_toggle_maximize" ? !window.maximized : op == "maximize";
    held.unlock();
    broadcast_("window://resize", Json{{"label", label}, {"width", 1100}, {"height", 720}});
    return Json(nullptr);
  }
  if (op == "close") {
    // Window main hands a close to its page; any other window closes.
    if (label != "main") close_window(label);
    held.unlock();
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
  if (!label || !is_valid_event_name(*label)) return fail(invalid(key, "label"));
  Window window;
  window.url = text(options, "url").value_or("index.html");
  window.title = text(options, "title").value_or("");
  window.decorated = options.value("decorations", true);
  window.resizable = options.value("resizable", true);
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (const auto& [known, existing] : windows_)
      if (known == *label) return fail(fmt::format("a webview with label `{}` already exists", *label));
    windows_.emplace_back(*label, window);
  }
  broadcast_("window://created", Json{{"label", *label}});
  broadcast_("window://navigation", Json{{"label", *label}, {"url", window.url}});
  return Json(nullptr);
}

Status PluginStubs::navigate(const std::string& label, const std::string& url) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    auto found = std::find_if(windows_.begin(), windows_.end(), [&](const auto& entry) { return entry.first == label; });
    if (found == windows_.end()) return fail(fmt::format("window not found: {}", label));
    found->second.url = url;
  }
  broadcast_("window://navigation", Json{{"label", label}, {"url", url}});
  return {};
}

Status PluginStubs::close_by_user(const std::string& label) {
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
  return Json{{"windows", windows}, {"maximized", windows_.front().second.maximized}};
}

// --- files and paths ------------------------------------------------------

Result<Json> PluginStubs::file_command(const std::string& op, const Json& args) {
  const std::string key = "plugin:fs|" + op;
  auto path = text(args, "path");
  if (!path) return fail(invalid(key, "path"));
  auto real = shell::check_fs_path(*path, settings_.folders);
  if (!real) return fail(real.error());
  std::error_code ec;
  if (op == "exists") return Json(fs::exists(*real, ec));
  if (op == "mkdir") {
    if (recursive(args)) fs::create_directories(*real, ec);
    else fs::create_directory(*real, ec);
    if (ec) return fail(fmt::format("failed to create directory {}: {}", real->string(), ec.message()));
    return Json(nullptr);
  }
  if (op == "write_file" || op == "write_text_file") {
    auto data = text(args, "data");
    if (!data) return fail(invalid(key, "data"));
    auto bytes = op == "write_file" ? decode_base64(*data) : Result<std::string>(*data);
    if (!bytes) return fail(invalid(key, "data"));
    std::ofstream out(*real, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes->data(), static_cast<std::streamsize>(bytes->size())).flush())
      return fail(fmt::format("failed to write file {}", real->string()));
    return Json(nullptr);
  }
  if (op == "read_file" || op == "read_text_file") {
    std::ifstream in(*real, std::ios::binary);
    if (!in) return fail(fmt::format("failed to open file {}: not found", real->string()));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return op == "read_file" ? Json(encode_base64(bytes.str())) : Json(bytes.str());
  }
  if (op == "remove") {
    if (recursive(args)) fs::remove_all(*real, ec);
    else if (!fs::remove(*real, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return fail(fmt::format("failed to remove {}: {}", real->string(), ec.message()));
    return Json(nullptr);
  }
  if (op == "read_dir") {
    Json entries = Json::array();
    for (const auto& entry : fs::directory_iterator(*real, ec))
      entries.push_back({{"name", entry.path().filename().string()},
                         {"isDirectory", entry.is_directory()},
                         {"isFile", entry.is_regular_file()},
                         {"isSymlink", entry.is_symlink()}});
    if (ec) return fail(fmt::format("failed to read directory {}: {}", real->string(), ec.message()));
    return entries;
  }
  return fail(app::Dispatcher::not_found_text(key));
}

Result<Json> PluginStubs::path_command(const std::string& op, const Json& args) {
  const std::string key = "plugin:path|" + op;
  if (op == "resolve_directory") {
    auto name = text(args, "directory");
    if (!name) return fail(invalid(key, "directory"));
    if (auto folder = settings_.folders.by_directory_name(*name)) return Json(folder->string());
    const char* home = std::getenv("HOME");
    if (*name == "Home" && home != nullptr) return Json(std::string(home));
    if (*name == "Temp") return Json(fs::temp_directory_path().string());
    if (home != nullptr && (*name == "Download" || *name == "Picture" || *name == "Document" || *name == "Desktop"))
      return Json((fs::path(home) / (*name + "s")).string());
    return fail(fmt::format("unknown path: {}", *name));
  }
  if (op == "join") {
    if (!args.contains("paths") || !args["paths"].is_array()) return fail(invalid(key, "paths"));
    fs::path joined;
    for (const auto& part : args["paths"]) {
      if (!part.is_string()) return fail(invalid(key, "paths"));
      joined /= part.get<std::string>();
    }
    return Json(joined.lexically_normal().string());
  }
  auto path = text(args, "path");
  if (!path) return fail(invalid(key, "path"));
  const fs::path p(*path);
  if (op == "dirname") return Json(p.parent_path().string());
  if (op == "basename") return Json(p.filename().string());
  if (op == "extname") {
    auto ext = p.extension().string();
    return Json(ext.empty() ? ext : ext.substr(1));
  }
  if (op == "normalize") return Json(p.lexically_normal().string());
  if (op == "is_absolute") return Json(p.is_absolute());
  return fail(app::Dispatcher::not_found_text(key));
}

// --- HTTP ------------------------------------------------------------------

Result<Json> PluginStubs::http_fetch(const Json& args) {
  const Json& options = args.contains("clientConfig") ? args["clientConfig"] : args;
  auto url = text(options, "url");
  if (!url) return fail(invalid("plugin:http|fetch", "url"));
  // The plugin's scope here is the host itself, which plays every service.
  const std::string base = settings_.base_url + "/";
  if (url->rfind(base, 0) != 0) return fail(fmt::format("url not allowed on the configured scope: {}", *url));
  const std::string target = "/" + url->substr(base.size());
  const auto question = target.find('?');
  const std::string path = target.substr(0, question);
  const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
  auto answer = service_.find(path, query);
  Json headers = Json::array();
  if (!answer) return Json{{"status", 404}, {"headers", headers}, {"body", "no fixture for " + path}, {"url", *url}};
  for (const auto& [name, value] : answer->headers) headers.push_back(Json::array({name, value}));
  return Json{{"status", answer->status}, {"headers", headers}, {"body", answer->body}, {"url", *url}};
}

}  // namespace pelmora::test_host
