#pragma once

#include "core/command_registry.hpp"

namespace pelmora::app {
class Core;
}

namespace pelmora::update {

// Registers the self-update commands.
void register_commands(CommandRegistry& registry, app::Core& core);

}  // namespace pelmora::update
