#pragma once

#include "core/command_registry.hpp"

namespace pelmora::app {

class LauncherState;

// The whole command surface: every area's registrations over one core.
// Each command's name, schema and body sit in its area's commands.cpp.
CommandRegistry launcher_commands(LauncherState& core);

}  // namespace pelmora::app
