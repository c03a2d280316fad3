/*
 * Builds the full command registry by letting each area register its commands, handing each area
 * only the parts of the launcher state it uses.
 */
#include "app/command_table.hpp"

#include "account/commands.hpp"
#include "app/commands.hpp"
#include "app/launcher_state.hpp"
#include "network/commands.hpp"
#include "settings/commands.hpp"
#include "system/commands.hpp"
#include "tunnels/commands.hpp"
#include "update/commands.hpp"

namespace pelmora::app {

CommandRegistry launcher_commands(LauncherState& core) {
  CommandRegistry registry;
  register_commands(registry, core);
  settings::register_commands(registry, core.config());
  tunnels::register_commands(registry, {core.frpc_processes(), core.client_installer()});
  account::register_commands(registry, {core.endpoints(), core.network_limits(), core.account(), core.events(), core.tasks()});
  network::register_commands(registry, {core.endpoints(), core.network_checks()});
  // The system area gets a getter rather than the store, so it reads core.autostart() at each use.
  // The lambda captures core by reference, so the state must outlive the registry.
  system::register_commands(registry, {[&core]() -> platform::AutostartStore& { return core.autostart(); }});
  update::register_commands(registry, {core.updater(), core.endpoints().maker_api, core.network_limits(), core.events()});
  return registry;
}

}  // namespace pelmora::app
