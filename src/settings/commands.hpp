#pragma once

#include "core/command_registry.hpp"
#include "settings/config_store.hpp"

namespace pelmora::settings {

// Registers get_env and set_env over the settings file.
void register_commands(CommandRegistry& registry, ConfigStore& store);

}  // namespace pelmora::settings
