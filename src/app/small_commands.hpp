#pragma once

#include <string>
#include <vector>

#include "app/command_bodies.hpp"

namespace pelmora::app {

// True when one argument is exactly "--autostart".
bool started_by_autostart(const std::vector<std::string>& arguments);

void bind_small_commands(CommandBodies& bodies);

}  // namespace pelmora::app
