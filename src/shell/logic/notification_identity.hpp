#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

// The name and icon that the desktop shows on this program's notifications.
// Windows keeps them in the key SOFTWARE\Classes\AppUserModelId\<model id>
// of HKEY_CURRENT_USER; other desktops take them from the notification
// itself, so there is nothing to record there.
namespace pelmora::shell {

struct NotificationIdentity {
  std::string model_id = "com.pelmora.launcher";
  std::string display_name = "Pelmora Launcher";
  std::filesystem::path icon;  // the running executable
  // Under HKEY_CURRENT_USER.
  std::string classes_key = "SOFTWARE\\Classes";
};

// Creates the key when missing and writes both values at every start; other
// values of the key stay.
Status register_notification_identity(const NotificationIdentity& identity);

// The identity of the running executable.
Result<NotificationIdentity> notification_identity_for_this_program();

}  // namespace pelmora::shell
