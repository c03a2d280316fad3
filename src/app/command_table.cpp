#include "app/command_table.hpp"

#include "account/commands.hpp"
#include "app/commands.hpp"
#include "app/core.hpp"
#include "settings/commands.hpp"
#include "system/commands.hpp"
#include "tunnels/commands.hpp"
#include "update/commands.hpp"

namespace pelmora::app {

CommandRegistry launcher_commands(Core& core) {
  CommandRegistry registry;
  register_commands(registry, core);
  settings::register_commands(registry, core.config());
  tunnels::register_commands(registry, core);
  account::register_commands(registry, core);
  system::register_commands(registry, core);
  update::register_commands(registry, core);
  return registry;
}

}  // namespace pelmora::app
