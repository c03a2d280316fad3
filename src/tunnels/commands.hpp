#pragma once

#include "core/command_registry.hpp"
#include "tunnels/client_installer.hpp"
#include "tunnels/frpc_processes.hpp"

namespace pelmora::tunnels {

// What the tunnel commands use of the launcher's shared state.
struct TunnelCommandsState {
  FrpcProcesses& processes;
  InstallSetup installer;
};

// Registers the tunnel client's commands: running, stopping, installing
// and probing it.
void register_commands(CommandRegistry& registry, const TunnelCommandsState& state);

}  // namespace pelmora::tunnels
