#pragma once

#include "core/command_registry.hpp"
#include "update/update_run.hpp"

namespace pelmora::update {

// Registers the self-update commands.
void register_commands(CommandRegistry& registry, const UpdateSetup& setup);

}  // namespace pelmora::update
