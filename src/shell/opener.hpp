#pragma once

#include <string_view>

#include "core/result.hpp"

namespace pelmora::shell {

// Hands an address to the desktop's handler for its scheme (the system
// browser for web links), without a shell command line.
Status open_external_url(std::string_view url);

}  // namespace pelmora::shell
