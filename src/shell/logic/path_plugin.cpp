/*
 * Registers the path plugin's commands in a plugin table. Each handler reads its arguments from
 * the call, answers with call.ok on success or call.error with a message, and returns as soon as
 * it has answered an error. Commands that only look at one text path share the path_query wrapper,
 * which checks the "path" argument and hands the parsed path to a plain function.
 */
#include <filesystem>

#include <fmt/format.h>

#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

// Looks the name up among the app's own folders first, then among the desktop's user folders; a
// name found in neither answers "unknown path: <name>".
void resolve_directory(PluginCall& call) {
  auto name = text_arg(call.args, "directory");
  if (!name) return call.error(invalid_args(call, "directory"));
  if (auto folder = call.host.folders().by_directory_name(*name)) return call.ok(folder->string());
  auto dir = call.host.user_folder(*name);
  if (!dir) return call.error(fmt::format("unknown path: {}", *name));
  call.ok(*dir);
}

void join(PluginCall& call) {
  if (!call.args.contains("paths") || !call.args["paths"].is_array()) return call.error(invalid_args(call, "paths"));
  fs::path joined;
  // Each part is appended with the path `/=` operator, so an absolute part replaces what was
  // joined before it. A part that is not a string stops the call with an invalid_args answer for
  // "paths".
  for (const auto& part : call.args["paths"]) {
    if (!part.is_string()) return call.error(invalid_args(call, "paths"));
    joined /= part.get<std::string>();
  }
  // The result is normalized lexically, without touching the disk: ["a", "..", "b"] gives "b".
  call.ok(joined.lexically_normal().string());
}

PluginHandler path_query(Json (*query)(const fs::path&)) {
  return [query](PluginCall& call) {
    std::string path;
    if (require_text(call, "path", path)) call.ok(query(fs::path(path)));
  };
}

}  // namespace

void add_path_plugin(PluginTable& table) {
  table.add("plugin:path|resolve_directory", resolve_directory);
  table.add("plugin:path|join", join);
  table.add("plugin:path|dirname", path_query([](const fs::path& p) { return Json(p.parent_path().string()); }));
  table.add("plugin:path|basename", path_query([](const fs::path& p) { return Json(p.filename().string()); }));
  table.add("plugin:path|extname", path_query([](const fs::path& p) {
              // The extension is answered without its dot: "x.tar.gz" gives "gz", and a name
              // without an extension gives an empty string.
              auto ext = p.extension().string();
              return Json(ext.empty() ? ext : ext.substr(1));
            }));
  table.add("plugin:path|normalize", path_query([](const fs::path& p) { return Json(p.lexically_normal().string()); }));
  table.add("plugin:path|is_absolute", path_query([](const fs::path& p) { return Json(p.is_absolute()); }));
}

}  // namespace pelmora::shell
