#include "platform/http_client.hpp"

#include "core/build_platform.hpp"
#include "settings/app_identity.hpp"

namespace pelmora::platform {

std::string launcher_user_agent() { return launcher_user_agent_for(kAppVersion); }

}  // namespace pelmora::platform
