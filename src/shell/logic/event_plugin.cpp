#include "core/event_name.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {

// Listeners live in the page's bridge script: the native side only hands
// out their ids and checks the names they listen to.
void add_event_plugin(PluginTable& table) {
  table.add("plugin:event|listen", [](PluginCall& call) {
    std::string event;
    if (!require_text(call, "event", event)) return;
    if (auto valid = check_event_name(event); !valid) return call.error(valid.error());
    call.ok(call.host.next_listener_id());
  });
  table.add("plugin:event|unlisten", [](PluginCall& call) { call.ok(); });
  table.add("plugin:event|emit", [](PluginCall& call) {
    std::string event;
    if (!require_text(call, "event", event)) return;
    auto status = call.host.emit_event(event, call.args.value("payload", Json()));
    if (!status) return call.error(status.error());
    call.ok();
  });
  table.add("plugin:event|emit_to", [](PluginCall& call) {
    std::string event, target;
    if (!require_text(call, "event", event) || !require_text(call, "target", target)) return;
    if (auto valid = check_event_name(event); !valid) return call.error(valid.error());
    call.host.deliver_to(target, event, call.args.value("payload", Json()));
    call.ok();
  });
}

}  // namespace pelmora::shell
