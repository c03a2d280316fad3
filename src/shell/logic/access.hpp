#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/logic/app_folders.hpp"
#include "shell/logic/manifest.hpp"

// The one place that decides what a page may call.
namespace pelmora::shell {

// Where a request comes from, as the shell itself knows it: the label of the
// window and the address of its page. Never taken from the request.
struct Caller {
  std::string window;
  std::string page_url;
  bool local = false;  // the page is served from the embedded files
};

// What a granted plugin command may reach.
struct Grant {
  std::vector<const manifest::UrlScope*> command_scopes;
  const manifest::PluginScope* plugin_scope = nullptr;
};

// True for "plugin:<plugin>|<command>" keys.
bool is_plugin_command(std::string_view name);

// The launcher's own commands serve window "main" on the embedded pages only.
Status check_program_command(std::string_view name, const Caller& caller);

// Searches the grant table; "Command {} not allowed by ACL" when nothing
// matches the window and the page. Pages of other origins are refused every
// command, whatever the table's remote entries say.
Result<Grant> check_plugin_command(std::string_view key, const Caller& caller,
                                   std::span<const manifest::GrantEntry> table = manifest::grants());

// The HTTP plugin's scopes: the command scopes of the grant, judged on the
// HTTP library's own reading of `url`. Answers the address to send, rebuilt
// from that reading (see url_request.hpp).
Result<std::string> check_http_url(const Grant& grant, std::string_view url);

// The opener's scope (plugin-wide "opener").
Status check_opener_url(std::string_view url);

// The file plugin's scope (plugin-wide "fs"): an absolute path without ".."
// whose real location, symbolic links resolved, matches an allowed pattern
// and no denied one. Answers the real path.
Result<std::filesystem::path> check_fs_path(std::string_view path, const AppFolders& folders);

// The same for the entry itself, as removing it needs: the folders above it
// resolved, a symbolic link in the last place not followed. Answers the
// entry's path.
Result<std::filesystem::path> check_fs_entry(std::string_view path, const AppFolders& folders);

// The asset protocol's scope: an existing regular file whose real location
// matches the manifest's asset scope. Answers the real path.
Result<std::filesystem::path> check_asset_path(std::string_view path, const AppFolders& folders);

// The same for scope patterns of one's own (tests, other plugins).
Result<std::filesystem::path> check_scoped_path(std::string_view path, const AppFolders& folders,
                                                std::span<const std::string_view> allow,
                                                std::span<const std::string_view> deny);

const manifest::PluginScope* plugin_scope(std::string_view plugin);

}  // namespace pelmora::shell
