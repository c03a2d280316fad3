#include "tunnels/commands.hpp"

#include "app/core.hpp"
#include "tunnels/client_installer.hpp"
#include "tunnels/run_commands.hpp"
#include "tunnels/version_probe.hpp"

namespace pelmora::tunnels {

namespace {

template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return Json(std::move(*result));
}

}  // namespace

void register_commands(CommandRegistry& registry, app::Core& core) {
  using enum CommandKind;
  registry.add("start_frpc_instance", Async,
               {arg::text("id"), arg::text("token"), arg::text("tunnelId"), arg::text("name"), arg::text("remote")},
               [&core](const Arguments& args) {
                 return start_frpc_instance(core, StartRequest{args.text("id"), args.text("token"),
                                                               args.text("tunnelId"), args.text("name"),
                                                               args.text("remote")});
               });
  registry.add("check_frpc_status", Async, {arg::text("id")},
               [&core](const Arguments& args) { return check_frpc_status(core, args.text("id")); });
  registry.add("stop_frpc_instance", Async, {arg::text("id")},
               [&core](const Arguments& args) { return stop_frpc_instance(core, args.text("id")); });
  registry.add("kill_all_processes", Async, {}, [&core](const Arguments&) { return kill_all_processes(core); });
  registry.add("download_frpc", Async, {}, [&core](const Arguments&) { return as_json(download_frpc(core)); });
  registry.add("get_frpc_cli_version", Async, {}, [&core](const Arguments&) -> Result<Json> {
    auto record = detect_frpc_version(core);
    if (!record) return std::move(record).take_error();
    return Json(to_json_text(*record));
  });
  registry.add("get_frpc_version", Async, {}, [&core](const Arguments&) { return as_json(get_frpc_version(core)); });
  registry.add("check_and_download", Async, {},
               [&core](const Arguments&) { return as_json(check_and_download(core)); });
}

}  // namespace pelmora::tunnels
