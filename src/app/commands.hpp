#pragma once

#include <string>
#include <vector>

#include "core/command_registry.hpp"

namespace pelmora::app {

class LauncherState;

// True when one argument is exactly "--autostart".
bool started_by_autostart(const std::vector<std::string>& arguments);

// Registers the launcher's own commands (build and data folder, events,
// exit).
void register_commands(CommandRegistry& registry, LauncherState& core);

}  // namespace pelmora::app
