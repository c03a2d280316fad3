/*
 * Adds eight async commands to the registry. Each reads its named text arguments and forwards them
 * to the process registry, the installer or the version probe. Results that are not already Json
 * are wrapped with as_json.
 */
#include "tunnels/commands.hpp"

#include "tunnels/run_commands.hpp"
#include "tunnels/version_probe.hpp"

namespace pelmora::tunnels {

void register_commands(CommandRegistry& registry, const TunnelCommandsState& state) {
  using enum CommandKind;
  FrpcProcesses& processes = state.processes;
  // The installer and client setups are copied into the handlers, but they hold references, and
  // processes is captured by reference. The registry, settings, events and lock they point to must
  // therefore outlive every registered handler.
  const InstallSetup installer = state.installer;
  const ClientSetup client = installer.client;
  registry.add("start_frpc_instance", Async,
               {arg::text("id"), arg::text("token"), arg::text("tunnelId"), arg::text("name"), arg::text("remote")},
               [&processes, client](const Arguments& args) {
                 return start_frpc_instance(processes, client,
                                            StartRequest{args.text("id"), args.text("token"), args.text("tunnelId"),
                                                         args.text("name"), args.text("remote")});
               });
  registry.add("check_frpc_status", Async, {arg::text("id")},
               [&processes](const Arguments& args) { return check_frpc_status(processes, args.text("id")); });
  registry.add("stop_frpc_instance", Async, {arg::text("id")},
               [&processes](const Arguments& args) { return stop_frpc_instance(processes, args.text("id")); });
  registry.add("kill_all_processes", Async, {},
               [&processes](const Arguments&) { return kill_all_processes(processes); });
  registry.add("download_frpc", Async, {},
               [installer](const Arguments&) { return as_json(download_frpc(installer)); });
  registry.add("get_frpc_cli_version", Async, {}, [client](const Arguments&) -> Result<Json> {
    auto record = detect_frpc_version(client);
    // A failed probe's error is passed on unchanged; a success is sent as the record's JSON text.
    if (!record) return std::move(record).take_error();
    return Json(to_json_text(*record));
  });
  registry.add("get_frpc_version", Async, {}, [client](const Arguments&) { return as_json(get_frpc_version(client)); });
  registry.add("check_and_download", Async, {},
               [client](const Arguments&) { return as_json(check_and_download(client)); });
}

}  // namespace pelmora::tunnels
