#pragma once

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::app {
class Core;
}

namespace pelmora::tunnels {

struct StartRequest {
  std::string id;
  std::string token;
  std::string tunnel_id;
  std::string name;
  std::string remote;
};

// Starts one tunnel client with its two output readers and registers it;
// answers "启动成功" once the process runs.
Result<Json> start_frpc_instance(app::Core& core, const StartRequest& request);
// True while the client of `id` runs; an ended one is removed.
Result<Json> check_frpc_status(app::Core& core, const std::string& id);
// Kills the client's process tree and removes it ("进程不存在" without one).
Result<Json> stop_frpc_instance(app::Core& core, const std::string& id);
// Kills every process of the client image, registered or not.
Result<Json> kill_all_processes(app::Core& core);

}  // namespace pelmora::tunnels
