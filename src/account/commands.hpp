#pragma once

#include "app/command_bodies.hpp"

namespace pelmora::account {

// Binds the bodies of this layer's commands.
void bind_commands(app::CommandBodies& bodies);

}  // namespace pelmora::account
