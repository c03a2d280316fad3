/*
 * Registers the "plugin:window|…" commands that a page uses to act on and query its windows. Each
 * handler finds its target through target_window, which picks the window named by the "label"
 * argument or else the calling window, and answers with an error when a named window is missing.
 * on_window wraps an action that returns nothing into a handler that replies with an empty
 * success. window_query wraps a reader, and the reader's Json value becomes the reply. Sizes are
 * reported in device pixels, scaled by the window's GTK scale factor.
 */
#include <fmt/format.h>

#include "shell/gtk_plugins.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {
namespace {

// Error text that "hide" returns for the main window when the shell reports no tray host.
constexpr const char* kNoTrayHost = "未检测到系统托盘";

// The window named by "label", else the caller's own.
WebWindow* target_window(PluginCall& call) {
  auto label = text_arg(call.args, "label");
  // A label, when given, goes through find_window and may yield null; without one the caller's own
  // window is used, which is a reference and so cannot be missing.
  WebWindow* window = label ? shell_of(call).find_window(*label) : &caller_window(call);
  // The error reply is already sent here, so on null a caller must only return and never reply a
  // second time.
  if (window == nullptr) call.error(fmt::format("window not found: {}", label.value_or("")));
  return window;
}

PluginHandler on_window(void (*action)(WebWindow&)) {
  return [action](PluginCall& call) {
    if (auto* window = target_window(call)) {
      action(*window);
      call.ok();
    }
  };
}

PluginHandler window_query(Json (*query)(WebWindow&)) {
  return [query](PluginCall& call) {
    if (auto* window = target_window(call)) call.ok(query(*window));
  };
}

}  // namespace

void add_window_plugin(PluginTable& table) {
  table.add("plugin:window|get_all_windows", [](PluginCall& call) { call.ok(shell_of(call).window_labels()); });
  table.add("plugin:window|show", on_window([](WebWindow& w) { w.show(); }));
  // Without a tray host the main window, once hidden, could not be shown
  // again: the page is told, and minimises it instead.
  table.add("plugin:window|hide", [](PluginCall& call) {
    auto* window = target_window(call);
    if (window == nullptr) return;
    // The main window stays visible and the page gets kNoTrayHost; any other window hides whether
    // or not a tray host exists.
    if (window->label() == "main" && !shell_of(call).tray_host_present()) return call.error(kNoTrayHost);
    window->hide();
    call.ok();
  });
  table.add("plugin:window|set_focus", on_window([](WebWindow& w) { w.focus(); }));
  table.add("plugin:window|maximize", on_window([](WebWindow& w) { w.maximize(); }));
  table.add("plugin:window|unmaximize", on_window([](WebWindow& w) { w.unmaximize(); }));
  table.add("plugin:window|internal_toggle_maximize", on_window([](WebWindow& w) { w.toggle_maximize(); }));
  table.add("plugin:window|minimize", on_window([](WebWindow& w) { w.minimize(); }));
  table.add("plugin:window|center", on_window([](WebWindow& w) { w.center(); }));
  table.add("plugin:window|close", on_window([](WebWindow& w) { w.request_close(); }));
  table.add("plugin:window|start_dragging", on_window([](WebWindow& w) { w.start_dragging(); }));
  table.add("plugin:window|is_maximized", window_query([](WebWindow& w) { return Json(w.maximized()); }));
  table.add("plugin:window|is_minimized", window_query([](WebWindow& w) { return Json(w.minimized()); }));
  table.add("plugin:window|is_visible", window_query([](WebWindow& w) { return Json(w.visible()); }));
  table.add("plugin:window|is_focused", window_query([](WebWindow& w) { return Json(w.focused()); }));
  table.add("plugin:window|is_decorated", window_query([](WebWindow& w) { return Json(w.decorated()); }));
  table.add("plugin:window|is_resizable", window_query([](WebWindow& w) { return Json(w.resizable()); }));
  // These three answer true for any window, but an unknown label still errors because
  // target_window runs first.
  table.add("plugin:window|is_closable", window_query([](WebWindow&) { return Json(true); }));
  table.add("plugin:window|is_maximizable", window_query([](WebWindow&) { return Json(true); }));
  table.add("plugin:window|is_minimizable", window_query([](WebWindow&) { return Json(true); }));
  table.add("plugin:window|title",
            window_query([](WebWindow& w) { return Json(gtk_window_get_title(w.window()) ?: ""); }));
  table.add("plugin:window|scale_factor",
            window_query([](WebWindow& w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window()))); }));
  table.add("plugin:window|inner_size", window_query([](WebWindow& w) {
              const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
              // Allocated sizes are in logical pixels and are multiplied into device pixels, so an
              // 800×600 view at scale 2 reports 1600×1200.
              return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view())) * scale},
                          {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view())) * scale}};
            }));
  table.add("plugin:window|outer_size", window_query([](WebWindow& w) {
              int width = 0, height = 0;
              // Unlike inner_size, this measures the top-level window, not the web view inside it.
              gtk_window_get_size(w.window(), &width, &height);
              const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
              return Json{{"width", width * scale}, {"height", height * scale}};
            }));
}

}  // namespace pelmora::shell
