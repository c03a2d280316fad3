/*
 * Registers the app plugin's four commands. Three answer fixed manifest values, and shell_version
 * asks the host on each call.
 */
#include <string>

#include "shell/logic/manifest.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {

void add_app_plugin(PluginTable& table) {
  // The value is captured by copy, so the manifest is read once, at registration.
  auto constant = [](Json value) { return [value](PluginCall& call) { call.ok(value); }; };
  table.add("plugin:app|version", constant(std::string(manifest::package().version)));
  table.add("plugin:app|name", constant(std::string(manifest::package().name)));
  table.add("plugin:app|identifier", constant(std::string(manifest::identity().identifier)));
  table.add("plugin:app|shell_version", [](PluginCall& call) { call.ok(call.host.shell_version()); });
}

}  // namespace pelmora::shell
