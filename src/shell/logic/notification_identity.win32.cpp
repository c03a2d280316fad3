/*
 * Writes DisplayName and then IconPath as strings under classes_key\AppUserModelId\<model id> of
 * the current user. When the first write fails, the second is not tried and that error is
 * returned.
 */
#include "shell/logic/notification_identity.hpp"

#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::shell {

Status register_notification_identity(const NotificationIdentity& identity) {
  using platform::win32::widen;
  const std::wstring key = widen(identity.classes_key + "\\AppUserModelId\\" + identity.model_id);
  if (auto written = platform::win32::set_user_string(key, L"DisplayName", widen(identity.display_name)); !written)
    return written;
  return platform::win32::set_user_string(key, L"IconPath", identity.icon.wstring());
}

}  // namespace pelmora::shell
