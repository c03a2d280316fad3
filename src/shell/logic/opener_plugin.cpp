/*
 * Registers the opener plugin's two commands. open_url checks the address with check_opener_url
 * and hands it to the host's external opener. reveal_item_in_dir checks the path against the
 * host's folders and opens the folder that contains it in the system file manager.
 */
#include <fmt/format.h>

#include "platform/file_manager.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {

void add_opener_plugin(PluginTable& table) {
  table.add("plugin:opener|open_url", [](PluginCall& call) {
    std::string url;
    if (!require_text(call, "url", url)) return;
    if (auto allowed = check_opener_url(url); !allowed) return call.error(allowed.error());
    auto opened = call.host.open_external_url(url);
    if (!opened) return call.error(opened.error());
    call.ok();
  });
  table.add("plugin:opener|reveal_item_in_dir", [](PluginCall& call) {
    std::string path;
    if (!require_text(call, "path", path)) return;
    auto real = check_fs_path(path, call.host.folders());
    // The refusal names the path as the page gave it, not the check's own error.
    if (!real) return call.error(fmt::format("Not allowed to open path {}", path));
    auto opened = platform::open_in_file_manager(real->parent_path());
    if (!opened) return call.error(opened.error());
    call.ok();
  });
}

}  // namespace pelmora::shell
