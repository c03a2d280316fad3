#pragma once

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "tunnels/client_setup.hpp"
#include "tunnels/frpc_processes.hpp"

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
Result<Json> start_frpc_instance(FrpcProcesses& processes, const ClientSetup& client, const StartRequest& request);
// True while the client of `id` runs; an ended one is removed.
Result<Json> check_frpc_status(FrpcProcesses& processes, const std::string& id);
// Kills the client's process tree and removes it ("进程不存在" without one).
Result<Json> stop_frpc_instance(FrpcProcesses& processes, const std::string& id);
// Kills every process of the client image, registered or not.
Result<Json> kill_all_processes(FrpcProcesses& processes);

}  // namespace pelmora::tunnels
