/*
 * Serves "plugin:process|exit": it answers the call first, then asks the host to exit with "code",
 * which defaults to 0.
 */
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {

void add_process_plugin(PluginTable& table) {
  table.add("plugin:process|exit", [](PluginCall& call) {
    const int code = call.args.is_object() ? call.args.value("code", 0) : 0;
    call.ok();
    call.host.request_exit(code);
  });
}

}  // namespace pelmora::shell
