/*
 * Collects every area's command bodies into one CommandBodies, calling each area's bind function
 * in turn, starting with the small commands.
 */
#include "app/command_bodies.hpp"

#include "account/commands.hpp"
#include "app/small_commands.hpp"
#include "settings/env_commands.hpp"
#include "system/commands.hpp"
#include "tunnels/commands.hpp"
#include "update/commands.hpp"

namespace pelmora::app {

CommandBodies all_command_bodies() {
  CommandBodies bodies;
  bind_small_commands(bodies);
  settings::bind_env_commands(bodies);
  tunnels::bind_commands(bodies);
  account::bind_commands(bodies);
  system::bind_commands(bodies);
  update::bind_commands(bodies);
  return bodies;
}

}  // namespace pelmora::app
