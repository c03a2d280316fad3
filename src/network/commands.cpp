/*
 * Registers the two network checks as asynchronous commands. Each handler captures a copy of the
 * setup, whose members are references, so it reaches the shared endpoints and checks when it runs.
 */
#include "network/commands.hpp"

#include "network/network_test.hpp"
#include "network/tcp_ping.hpp"

namespace pelmora::network {

void register_commands(CommandRegistry& registry, const NetworkSetup& setup) {
  using enum CommandKind;
  registry.add("tcp_ping", Async, {arg::text("host"), arg::port("port")},
               [setup](const Arguments& args) -> Result<Json> {
                 return tcp_ping(setup.checks, args.text("host"), args.port("port"));
               });
  registry.add("test_network_connection", Async, {},
               [setup](const Arguments&) { return test_network_connection(setup.endpoints, setup.checks); });
}

}  // namespace pelmora::network
