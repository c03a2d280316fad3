#include "update/commands.hpp"

namespace pelmora::update {

void bind_commands(app::CommandBodies&) {}

}  // namespace pelmora::update
