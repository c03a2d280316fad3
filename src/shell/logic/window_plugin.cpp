/*
 * Registers the handlers of the "plugin:window|..." and "plugin:webview|..." commands in a
 * PluginTable. Each handler takes the WindowHost from the call's host, and reports an absent one
 * as an unknown command. It then finds the window named by the "label" argument, or the caller's
 * own, and answers the call exactly once. on_window and window_query wrap a single ShellWindow
 * action or query into such a handler. window_query answers with the Json value the query returns.
 */
#include <fmt/format.h>

#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"
#include "shell/logic/shell_window.hpp"

namespace pelmora::shell {
namespace {

// The error text the page receives when it tries to hide "main" with no tray host present.
constexpr const char* kNoTrayHost = "未检测到系统托盘";

// When this returns null it has already answered the call, so callers only return.
WindowHost* windows_of(PluginCall& call) {
  WindowHost* windows = call.host.window_host();
  if (windows == nullptr) call.error(fmt::format("Command {} not found", call.key));
  return windows;
}

// The window named by "label", else the caller's own.
ShellWindow* target_window(PluginCall& call) {
  WindowHost* windows = windows_of(call);
  if (windows == nullptr) return nullptr;
  auto label = text_arg(call.args, "label");
  ShellWindow* window = windows->find_window(label.value_or(call.caller.window));
  if (window == nullptr) call.error(fmt::format("window not found: {}", label.value_or(call.caller.window)));
  return window;
}

// A plain function pointer, so only captureless lambdas fit; ok is sent only after the action
// runs, and a missing window has already been answered by target_window.
PluginHandler on_window(void (*action)(ShellWindow&)) {
  return [action](PluginCall& call) {
    if (auto* window = target_window(call)) {
      action(*window);
      call.ok();
    }
  };
}

// The query's Json value is the whole answer.
PluginHandler window_query(Json (*query)(const ShellWindow&)) {
  return [query](PluginCall& call) {
    if (auto* window = target_window(call)) call.ok(query(*window));
  };
}

// Answers as {"width": w, "height": h}.
Json size_json(WindowSize size) { return Json{{"width", size.width}, {"height", size.height}}; }

// call.key goes into the spec check so that its error names the command the page called; errors
// from the spec and from create_window go back unchanged.
void create_webview_window(PluginCall& call) {
  WindowHost* windows = windows_of(call);
  if (windows == nullptr) return;
  auto spec = requested_window_spec(options_of(call.args), call.key);
  if (!spec) return call.error(spec.error());
  auto created = windows->create_window(*spec);
  if (!created) return call.error(created.error());
  call.ok();
}

void window_labels(PluginCall& call) {
  if (WindowHost* windows = windows_of(call)) call.ok(windows->window_labels());
}

}  // namespace

void add_window_plugin(PluginTable& table) {
  // get_all_windows and get_all_webviews share this handler, so both answer with the same window
  // labels.
  table.add("plugin:window|get_all_windows", window_labels);
  table.add("plugin:window|show", on_window([](ShellWindow& w) { w.show(); }));
  // Without a tray host the main window, once hidden, could not be shown
  // again: the page is told, and minimises it instead.
  table.add("plugin:window|hide", [](PluginCall& call) {
    auto* window = target_window(call);
    if (window == nullptr) return;
    // window_host() cannot be null here, because target_window has already gone through windows_of
    // and succeeded.
    if (window->label() == "main" && !call.host.window_host()->tray_host_present()) return call.error(kNoTrayHost);
    window->hide();
    call.ok();
  });
  table.add("plugin:window|set_focus", on_window([](ShellWindow& w) { w.focus(); }));
  table.add("plugin:window|maximize", on_window([](ShellWindow& w) { w.maximize(); }));
  table.add("plugin:window|unmaximize", on_window([](ShellWindow& w) { w.unmaximize(); }));
  table.add("plugin:window|internal_toggle_maximize", on_window([](ShellWindow& w) { w.toggle_maximize(); }));
  table.add("plugin:window|minimize", on_window([](ShellWindow& w) { w.minimize(); }));
  table.add("plugin:window|center", on_window([](ShellWindow& w) { w.center(); }));
  table.add("plugin:window|close", on_window([](ShellWindow& w) { w.request_close(); }));
  table.add("plugin:window|start_dragging", on_window([](ShellWindow& w) { w.start_dragging(); }));
  table.add("plugin:window|is_maximized", window_query([](const ShellWindow& w) { return Json(w.maximized()); }));
  table.add("plugin:window|is_minimized", window_query([](const ShellWindow& w) { return Json(w.minimized()); }));
  table.add("plugin:window|is_visible", window_query([](const ShellWindow& w) { return Json(w.visible()); }));
  table.add("plugin:window|is_focused", window_query([](const ShellWindow& w) { return Json(w.focused()); }));
  table.add("plugin:window|is_decorated", window_query([](const ShellWindow& w) { return Json(w.decorated()); }));
  table.add("plugin:window|is_resizable", window_query([](const ShellWindow& w) { return Json(w.resizable()); }));
  // These three answer true for every window found, whatever the window's settings.
  table.add("plugin:window|is_closable", window_query([](const ShellWindow&) { return Json(true); }));
  table.add("plugin:window|is_maximizable", window_query([](const ShellWindow&) { return Json(true); }));
  table.add("plugin:window|is_minimizable", window_query([](const ShellWindow&) { return Json(true); }));
  table.add("plugin:window|title", window_query([](const ShellWindow& w) { return Json(w.title()); }));
  table.add("plugin:window|scale_factor", window_query([](const ShellWindow& w) { return Json(w.scale_factor()); }));
  // Inner and outer sizes use the same width/height shape.
  table.add("plugin:window|inner_size", window_query([](const ShellWindow& w) { return size_json(w.inner_size()); }));
  table.add("plugin:window|outer_size", window_query([](const ShellWindow& w) { return size_json(w.outer_size()); }));
}

void add_webview_plugin(PluginTable& table) {
  table.add("plugin:webview|create_webview_window", create_webview_window);
  table.add("plugin:webview|get_all_webviews", window_labels);
}

}  // namespace pelmora::shell
