#pragma once

#include <span>
#include <string_view>

// The configuration built into the launcher: generated at build time from
// config/manifest.json and config/capabilities/*.json.
namespace pelmora::shell::manifest {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view description;
  std::string_view internal_name;
  int major, minor, patch;
};

// A window the shell creates at start-up; sizes in logical pixels.
struct WindowDecl {
  std::string_view label, url, title;
  int width, height, min_width, min_height;
  bool create, center, decorations, shadow, transparent, resizable, maximizable, minimizable, closable;
  bool focus, visible, fullscreen, maximized, always_on_top, skip_taskbar, drag_drop_enabled;
  bool zoom_hotkeys_enabled;
};

enum class ContextKind { Local, Remote };

struct Context {
  ContextKind kind;
  std::string_view pattern;  // a URL pattern, for remote pages
};

// One grant of a plugin command ("plugin:<plugin>|<command>") to windows
// whose labels match one of `windows`, for pages of `context`.
struct GrantEntry {
  std::string_view command;
  std::span<const std::string_view> windows;
  Context context;
  int scope;  // 1-based index into command_scopes(), 0 for none
};

struct UrlScope {
  std::span<const std::string_view> allow, deny;
};

// Applies to every command of a plugin, on top of the command's own scope.
struct PluginScope {
  std::string_view plugin;
  std::span<const std::string_view> allow, deny;
};

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;  // "$INLINE_SCRIPT_HASHES" stands for the asset store's hashes
};

const Identity& identity();
const PackageInfo& package();
std::span<const WindowDecl> windows();
// Every label a grant may name: the declared windows and those pages create.
std::span<const std::string_view> known_window_labels();
// Sorted by command.
std::span<const GrantEntry> grants();
std::span<const UrlScope> command_scopes();
std::span<const PluginScope> plugin_scopes();
std::span<const std::string_view> asset_scope();
std::span<const CspDirective> content_security_policy();
std::span<const std::string_view> updater_endpoints();
std::string_view updater_pubkey();
std::span<const std::string_view> deep_link_schemes();
// The plugin settings map ("updater", "deep-link") as JSON text.
std::string_view plugin_config_json();
std::string_view dev_url();
// 24 x 24 pixels, 8-bit RGBA.
std::span<const unsigned char> default_icon_rgba();

}  // namespace pelmora::shell::manifest
