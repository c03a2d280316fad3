#pragma once

#include "core/command_registry.hpp"

namespace pelmora::app {
class Core;
}

namespace pelmora::system {

// Registers the system commands: machine information, local ports, autostart.
void register_commands(CommandRegistry& registry, app::Core& core);

}  // namespace pelmora::system
