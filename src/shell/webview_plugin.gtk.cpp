/*
 * Serves the webview plugin's two commands. One turns a call's options into a WindowSpec and asks
 * the shell for a new window; the other answers the labels of the shell's windows.
 */
#include <fmt/format.h>

#include "core/event_name.hpp"
#include "shell/gtk_plugins.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/url.hpp"

namespace pelmora::shell {
namespace {

void create_webview_window(PluginCall& call) {
  const Json& options = options_of(call.args);
  auto label = text_arg(options, "label");
  // The label must be present and pass is_valid_event_name; otherwise the call fails naming the
  // label argument.
  if (!label || !is_valid_event_name(*label)) return call.error(invalid_args(call, "label"));
  WindowSpec spec;
  spec.label = *label;
  spec.url = text_arg(options, "url").value_or("index.html");
  if (spec.url.find("://") != std::string::npos) {
    auto url = parse_url(spec.url);
    if (!url || (url->scheme != "https" && url->scheme != "http"))
      return call.error(fmt::format("invalid url: {}", spec.url));
  }
  spec.title = text_arg(options, "title").value_or("");
  spec.width = options.value("width", 800);
  spec.height = options.value("height", 600);
  spec.min_width = options.value("minWidth", 0);
  spec.min_height = options.value("minHeight", 0);
  spec.resizable = options.value("resizable", true);
  spec.decorations = options.value("decorations", true);
  spec.center = options.value("center", false);
  spec.focus = options.value("focus", true);
  spec.visible = options.value("visible", true);
  auto created = shell_of(call).create_window(spec);
  if (!created) return call.error(created.error());
  call.ok();
}

}  // namespace

void add_webview_plugin(PluginTable& table) {
  table.add("plugin:webview|create_webview_window", create_webview_window);
  table.add("plugin:webview|get_all_webviews", [](PluginCall& call) { call.ok(shell_of(call).window_labels()); });
}

}  // namespace pelmora::shell
