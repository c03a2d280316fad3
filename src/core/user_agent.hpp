#pragma once

#include <string>

namespace pelmora {

// The User-Agent of the launcher's own requests:
// "Pelmora-DKZ/<os>-<version>" with the build's operating system word.
std::string launcher_user_agent();

}  // namespace pelmora
