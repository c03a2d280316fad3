#include "system/commands.hpp"

namespace pelmora::system {

void bind_commands(app::CommandBodies&) {}

}  // namespace pelmora::system
