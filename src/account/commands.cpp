#include "account/commands.hpp"

namespace pelmora::account {

void bind_commands(app::CommandBodies&) {}

}  // namespace pelmora::account
