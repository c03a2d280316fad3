#include "shell/logic/notification_identity.hpp"

namespace pelmora::shell {

// Freedesktop notifications carry their name and icon themselves.
Status register_notification_identity(const NotificationIdentity&) { return {}; }

}  // namespace pelmora::shell
