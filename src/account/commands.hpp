#pragma once

#include "core/command_registry.hpp"

namespace pelmora::app {
class Core;
}

namespace pelmora::account {

// Registers the account commands: logins, the service API, network checks.
void register_commands(CommandRegistry& registry, app::Core& core);

}  // namespace pelmora::account
