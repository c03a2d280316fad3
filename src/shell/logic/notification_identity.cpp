/*
 * Builds the default notification identity with the running executable as its icon, passing on the
 * error when that path cannot be found.
 */
#include "shell/logic/notification_identity.hpp"

#include "platform/executable.hpp"

namespace pelmora::shell {

Result<NotificationIdentity> notification_identity_for_this_program() {
  auto executable = platform::current_executable();
  if (!executable) return std::move(executable).take_error();
  NotificationIdentity identity;
  identity.icon = *executable;
  return identity;
}

}  // namespace pelmora::shell
