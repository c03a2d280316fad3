#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/logic/manifest.hpp"

// What a window of the shell is made from, the same for every backend.
namespace pelmora::shell {

struct WindowSpec {
  std::string label;
  std::string url;  // an application path ("index.html") or an absolute address
  std::string title;
  int width = 800, height = 600, min_width = 0, min_height = 0;
  bool center = false, decorations = true, resizable = true, focus = true, visible = true;
  bool maximized = false, always_on_top = false, skip_taskbar = false;
  // Dropped files are reported to the page.
  bool drag_drop = true;
  // The page decides what a close request does (window "main").
  bool page_handles_close = false;
  // Only the embedded pages may load; other links go to the system browser.
  bool embedded_only = false;
};

// A declared window as the shell creates it; window "main" keeps to the
// embedded pages and leaves close requests to its page.
WindowSpec spec_for(const manifest::WindowDecl& declared);

// The window that a page asks for ("plugin:webview|create_webview_window"
// options): a label of the event-name characters, an application path or
// an http(s) address. The error is the page's answer to command `key`.
Result<WindowSpec> requested_window_spec(const Json& options, std::string_view key);

// Where a window's address leads: an application path becomes an address
// of the embedded pages' origin, an absolute address stays.
std::string app_url(std::string_view path);

// The embedded pages' origin.
inline constexpr std::string_view kAppOrigin = "app://localhost";

// The address is one of the embedded pages.
bool is_app_page(std::string_view url);

}  // namespace pelmora::shell
