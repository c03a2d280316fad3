/*
 * Builds a WindowSpec either from a manifest declaration or from the options a page sends. It also
 * turns application paths into addresses of the embedded origin and recognises those addresses.
 * Both builders start from WindowSpec's defaults. A requested window sets only label, url, title,
 * the sizes and five flags, so its other fields keep the defaults.
 */
#include "shell/logic/window_spec.hpp"

#include <fmt/format.h>

#include "core/event_name.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/url.hpp"

namespace pelmora::shell {

WindowSpec spec_for(const manifest::WindowDecl& declared) {
  WindowSpec spec;
  spec.label = std::string(declared.label);
  spec.url = std::string(declared.url);
  spec.title = std::string(declared.title);
  spec.width = declared.width;
  spec.height = declared.height;
  spec.min_width = declared.min_width;
  spec.min_height = declared.min_height;
  spec.center = declared.center;
  spec.decorations = declared.decorations;
  spec.resizable = declared.resizable;
  spec.focus = declared.focus;
  spec.visible = declared.visible;
  spec.maximized = declared.maximized;
  spec.always_on_top = declared.always_on_top;
  spec.skip_taskbar = declared.skip_taskbar;
  spec.drag_drop = declared.drag_drop_enabled;
  // Only a window labelled "main" hands close requests to its page and is kept to the embedded
  // pages; every other declared window gets false for both.
  spec.page_handles_close = spec.label == "main";
  spec.embedded_only = spec.label == "main";
  return spec;
}

Result<WindowSpec> requested_window_spec(const Json& options, std::string_view key) {
  auto label = text_arg(options, "label");
  // The label must be present as text and pass is_valid_event_name; either failure gives the same
  // message.
  if (!label || !is_valid_event_name(*label))
    return fail(fmt::format("invalid args `label` for command `{}`: missing or of the wrong type", key));
  WindowSpec spec;
  spec.label = *label;
  // Without "url" the window opens the application's "index.html".
  spec.url = text_arg(options, "url").value_or("index.html");
  if (spec.url.find("://") != std::string::npos) {
    auto url = parse_url(spec.url);
    if (!url || (url->scheme != "https" && url->scheme != "http"))
      return fail(fmt::format("invalid url: {}", spec.url));
  }
  // A value of the wrong type throws: the plugin table answers it as
  // invalid arguments.
  auto number = [&](const char* name, int fallback) { return options.value(name, fallback); };
  auto flag = [&](const char* name, bool fallback) { return options.value(name, fallback); };
  spec.title = text_arg(options, "title").value_or("");
  // These fallbacks match WindowSpec's own defaults.
  spec.width = number("width", 800);
  spec.height = number("height", 600);
  spec.min_width = number("minWidth", 0);
  spec.min_height = number("minHeight", 0);
  spec.resizable = flag("resizable", true);
  spec.decorations = flag("decorations", true);
  spec.center = flag("center", false);
  spec.focus = flag("focus", true);
  spec.visible = flag("visible", true);
  return spec;
}

std::string app_url(std::string_view path) {
  if (path.find("://") != std::string_view::npos) return std::string(path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return fmt::format("{}/{}", kAppOrigin, path);
}

bool is_app_page(std::string_view url) {
  auto parsed = parse_url(url);
  return parsed && parsed->scheme == "app" && parsed->host == "localhost";
}

}  // namespace pelmora::shell
