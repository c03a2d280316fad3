#pragma once

#include "account/account_setup.hpp"
#include "core/command_registry.hpp"

namespace pelmora::account {

// Registers the account commands: logins, the service API, network checks.
void register_commands(CommandRegistry& registry, const AccountSetup& setup);

}  // namespace pelmora::account
