#pragma once

#include "core/command_registry.hpp"

namespace pelmora::app {
class Core;
}

namespace pelmora::tunnels {

// Registers the tunnel client's commands: running, stopping, installing
// and probing it.
void register_commands(CommandRegistry& registry, app::Core& core);

}  // namespace pelmora::tunnels
