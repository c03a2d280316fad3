#pragma once

#include "account/account_setup.hpp"
#include "core/command_registry.hpp"

namespace pelmora::account {

// Registers the account commands: logins and the service API.
void register_commands(CommandRegistry& registry, const AccountSetup& setup);

}  // namespace pelmora::account
