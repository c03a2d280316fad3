/*
 * Decides whether a caller may run a command and what it may reach afterwards. Callers are matched
 * by window label and page origin, and plugin commands are looked up in the grant table. The
 * scopes in the returned Grant then judge HTTP addresses, opener URLs and file paths. Every path
 * check resolves symbolic links first. Patterns like "$APPDATA/..." get their folder variable
 * replaced by the folder's real location, and any denied pattern beats an allowed one.
 */
#include "shell/logic/access.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "shell/logic/patterns.hpp"
#include "shell/logic/url.hpp"
#include "shell/logic/url_request.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

std::string not_allowed(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

// A Local context admits only embedded pages. Any other context needs a remote page whose address
// matches its URL pattern.
bool context_matches(const manifest::Context& context, const Caller& caller) {
  if (context.kind == manifest::ContextKind::Local) return caller.local;
  return !caller.local && url_pattern_matches(context.pattern, std::string_view(caller.page_url));
}

bool window_matches(std::span<const std::string_view> patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view pattern) { return glob_matches(pattern, label); });
}

// "$APPDATA/backgrounds/*" with the variable replaced by the folder's real
// location (so that a folder reached through a symbolic link still matches).
std::optional<std::string> expand(std::string_view pattern, const AppFolders& folders) {
  // With no slash the whole pattern is the variable, since substr(0, npos) takes everything.
  auto slash = pattern.find('/');
  auto base = folders.by_variable(pattern.substr(0, slash));
  // A folder that could not be found (empty) would turn "$APPDATA/**" into
  // "/**": it matches nothing instead.
  if (!base || !base->is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::weakly_canonical(*base, ec);
  // weakly_canonical resolves links in the existing part. If it fails, the lexical form still lets
  // the pattern be used.
  if (ec) real = base->lexically_normal();
  // Patterns and paths meet in the generic form, with "/" between parts on
  // every system.
  std::string out = real.generic_string();
  if (slash != std::string_view::npos) out += pattern.substr(slash);
  return out;
}

bool any_path_matches(std::span<const std::string_view> patterns, const std::string& path, const AppFolders& folders) {
  for (auto pattern : patterns)
    if (auto expanded = expand(pattern, folders); expanded && path_glob_matches(*expanded, path)) return true;
  return false;
}

}  // namespace

bool is_plugin_command(std::string_view name) { return name.starts_with("plugin:"); }

Status check_program_command(std::string_view name, const Caller& caller) {
  // Only both conditions together pass; an embedded page in any other window is refused.
  if (caller.window == "main" && caller.local) return {};
  return fail(not_allowed(name));
}

Result<Grant> check_plugin_command(std::string_view key, const Caller& caller,
                                   std::span<const manifest::GrantEntry> table) {
  // Web pages of other origins (the login page) reach no native operation
  // at all: the launcher only watches their address from window "main".
  if (!caller.local) return fail(not_allowed(key));
  // equal_range needs the table sorted by command. The comparator reads the name from either side
  // because it is called with entry and key in both orders.
  auto range = std::equal_range(table.begin(), table.end(), key, [](const auto& a, const auto& b) {
    auto name = [](const auto& x) -> std::string_view {
      if constexpr (std::is_same_v<std::decay_t<decltype(x)>, manifest::GrantEntry>)
        return x.command;
      else
        return x;
    };
    return name(a) < name(b);
  });
  Grant grant;
  bool matched = false;
  for (auto it = range.first; it != range.second; ++it) {
    // Entries for other windows or pages are skipped, but any one match is enough to grant the
    // command.
    if (!window_matches(it->windows, caller.window) || !context_matches(it->context, caller)) continue;
    matched = true;
    // Scope numbers start at 1, so 0 means no command scope, and numbers past the end are ignored.
    // The find below keeps a scope from being added twice when several entries name it.
    if (it->scope > 0 && static_cast<std::size_t>(it->scope) <= manifest::command_scopes().size()) {
      const auto* scope = &manifest::command_scopes()[it->scope - 1];
      if (std::find(grant.command_scopes.begin(), grant.command_scopes.end(), scope) == grant.command_scopes.end())
        grant.command_scopes.push_back(scope);
    }
  }
  if (!matched) return fail(not_allowed(key));
  // The plugin name sits between the 7-character "plugin:" and the first '|'. In
  // "plugin:http|fetch" the '|' is at index 11, giving length 4 and "http". Without a '|' the rest
  // of the key is taken.
  auto plugin = key.substr(7, key.find('|') == std::string_view::npos ? std::string_view::npos : key.find('|') - 7);
  grant.plugin_scope = plugin_scope(plugin);
  return grant;
}

const manifest::PluginScope* plugin_scope(std::string_view plugin) {
  // The first scope with that plugin name wins; nullptr when the plugin has none.
  for (const auto& scope : manifest::plugin_scopes())
    if (scope.plugin == plugin) return &scope;
  return nullptr;
}

Result<std::string> check_http_url(const Grant& grant, std::string_view url) {
  auto refused = [&] { return fail(fmt::format("url not allowed on the configured scope: {}", url)); };
  auto read = read_request_url(url);
  if (!read) return refused();
  const ParsedUrl& parsed = read->parts;
  auto matches = [&](std::span<const std::string_view> patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view pattern) { return url_pattern_matches(pattern, parsed); });
  };
  bool allowed = false;
  for (const auto* scope : grant.command_scopes) {
    // A deny pattern in any scope refuses at once, even if an earlier scope allowed the address.
    // Allows from all scopes add up.
    if (matches(scope->deny)) return refused();
    allowed = allowed || matches(scope->allow);
  }
  if (grant.plugin_scope != nullptr) {
    if (matches(grant.plugin_scope->deny)) return refused();
    allowed = allowed || matches(grant.plugin_scope->allow);
  }
  if (!allowed) return refused();
  // The address sent is the rebuilt one, not the caller's text.
  return std::move(read->to_send);
}

Status check_opener_url(std::string_view url) {
  auto refused = [&] { return fail(fmt::format("Not allowed to open url {}", url)); };
  const auto* scope = plugin_scope("opener");
  auto parsed = parse_url(url);
  // With no "opener" scope every URL is refused.
  if (scope == nullptr || !parsed) return refused();
  // The scheme compared in lower case, the rest as written.
  std::string normal = parsed->scheme + std::string(url.substr(url.find(':')));
  auto matches = [&](std::span<const std::string_view> patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](std::string_view pattern) { return glob_matches(pattern, normal); });
  };
  // Deny wins, and an address no allow pattern names is refused.
  if (matches(scope->deny) || !matches(scope->allow)) return refused();
  return {};
}

namespace {

// `path` with the links in it resolved, all of them or those above its last
// part only; nothing for a path that is not absolute or goes up with "..".
Result<fs::path> scoped_real_path(std::string_view path, bool follow_last, std::span<const std::string_view> allow,
                                  std::span<const std::string_view> deny, const AppFolders& folders) {
  auto forbidden = [&] { return fail(fmt::format("forbidden path: {}", path)); };
  fs::path given(path);
  // A NUL byte, a relative path or an empty one is refused before the filesystem is touched.
  if (path.empty() || !given.is_absolute() || path.find('\0') != std::string_view::npos) return forbidden();
  for (const auto& part : given)
    if (part == "..") return forbidden();
  std::error_code ec;
  fs::path real;
  if (follow_last) {
    real = fs::weakly_canonical(given, ec);
  } else {
    // "/a/b/" and "/a/b/." name the entry "b".
    fs::path entry = given.lexically_normal();
    if (!entry.has_filename()) entry = entry.parent_path();
    // "/" itself has no entry to name and is refused.
    if (!entry.has_filename() || entry == entry.root_path()) return forbidden();
    // Only the parent is resolved, so a link in the last place is judged and answered by its own
    // path, not its target.
    real = fs::weakly_canonical(entry.parent_path(), ec) / entry.filename();
  }
  if (ec) return forbidden();
  const std::string text = real.generic_string();
  // Both the path and the expanded patterns are in generic form here, so they compare the same on
  // every system.
  if (any_path_matches(deny, text, folders) || !any_path_matches(allow, text, folders)) return forbidden();
  return real;
}

}  // namespace

Result<fs::path> check_scoped_path(std::string_view path, const AppFolders& folders,
                                   std::span<const std::string_view> allow, std::span<const std::string_view> deny) {
  return scoped_real_path(path, true, allow, deny, folders);
}

Result<fs::path> check_fs_path(std::string_view path, const AppFolders& folders) {
  const auto* scope = plugin_scope("fs");
  // A missing "fs" scope refuses every path.
  if (scope == nullptr) return fail(fmt::format("forbidden path: {}", path));
  return check_scoped_path(path, folders, scope->allow, scope->deny);
}

Result<fs::path> check_fs_entry(std::string_view path, const AppFolders& folders) {
  const auto* scope = plugin_scope("fs");
  if (scope == nullptr) return fail(fmt::format("forbidden path: {}", path));
  return scoped_real_path(path, false, scope->allow, scope->deny, folders);
}

Result<fs::path> check_asset_path(std::string_view path, const AppFolders& folders) {
  auto real = check_scoped_path(path, folders, manifest::asset_scope(), {});
  if (!real) return real;
  std::error_code ec;
  // A missing file or an error reading its status also counts as not a regular file and is
  // refused.
  if (!fs::is_regular_file(*real, ec)) return fail(fmt::format("forbidden path: {}", path));
  return real;
}

}  // namespace pelmora::shell
