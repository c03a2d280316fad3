#include "core/user_agent.hpp"

#include <string_view>

#include <fmt/format.h>

#include "core/app_identity.hpp"

namespace pelmora {

std::string launcher_user_agent() {
#ifdef _WIN32
  constexpr std::string_view os = "windows";
#else
  constexpr std::string_view os = "linux";
#endif
  return fmt::format("Pelmora-DKZ/{}-{}", os, kAppVersion);
}

}  // namespace pelmora
