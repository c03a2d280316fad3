#include "tunnels/commands.hpp"

namespace pelmora::tunnels {

void bind_commands(app::CommandBodies&) {}

}  // namespace pelmora::tunnels
