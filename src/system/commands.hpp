#pragma once

#include <functional>

#include "core/command_registry.hpp"
#include "platform/autostart.hpp"

namespace pelmora::system {

// What the system commands use of the launcher's shared state.
struct SystemSetup {
  // The log-on start entry of this executable, asked for at each use
  // (tests put their own in).
  std::function<platform::AutostartStore&()> autostart;
};

// Registers the system commands: machine information, local ports, autostart.
void register_commands(CommandRegistry& registry, const SystemSetup& setup);

}  // namespace pelmora::system
