/*
 * Builds the launcher's User-Agent from the build's operating-system word and the application
 * version.
 */
#include "core/user_agent.hpp"

#include <string_view>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "core/build_platform.hpp"

namespace pelmora {

std::string launcher_user_agent() { return fmt::format("Pelmora-DKZ/{}-{}", kOsWord, kAppVersion); }

}  // namespace pelmora
