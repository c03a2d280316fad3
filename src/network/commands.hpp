#pragma once

#include "account/endpoints.hpp"
#include "core/command_registry.hpp"
#include "network/network_checks.hpp"

namespace pelmora::network {

// What the network checks use of the launcher's shared state.
struct NetworkSetup {
  // The services' base URLs, read when a check starts.
  const account::Endpoints& endpoints;
  NetworkChecks& checks;
};

// Registers the network checks: the TCP ping and the connection test.
void register_commands(CommandRegistry& registry, const NetworkSetup& setup);

}  // namespace pelmora::network
