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

void bind_commands(app::CommandBodies& bodies) {
  bodies.bind("start_frpc_instance", [](app::Core& core, const app::Arguments& args) {
    return start_frpc_instance(core, StartRequest{args.text("id"), args.text("token"), args.text("tunnelId"),
                                                  args.text("name"), args.text("remote")});
  });
  bodies.bind("check_frpc_status",
              [](app::Core& core, const app::Arguments& args) { return check_frpc_status(core, args.text("id")); });
  bodies.bind("stop_frpc_instance",
              [](app::Core& core, const app::Arguments& args) { return stop_frpc_instance(core, args.text("id")); });
  bodies.bind("kill_all_processes",
              [](app::Core& core, const app::Arguments&) { return kill_all_processes(core); });
  bodies.bind("download_frpc", [](app::Core& core, const app::Arguments&) {
    return as_json(download_and_install_frpc(core));
  });
  bodies.bind("get_frpc_cli_version", [](app::Core& core, const app::Arguments&) -> Result<Json> {
    auto record = detect_frpc_version(core);
    if (!record) return std::move(record).take_error();
    return Json(to_json_text(*record));
  });
  bodies.bind("get_frpc_version", [](app::Core& core, const app::Arguments&) {
    return as_json(recorded_frpc_version(core));
  });
  bodies.bind("check_and_download", [](app::Core& core, const app::Arguments&) {
    return as_json(check_and_download(core));
  });
}

}  // namespace pelmora::tunnels
