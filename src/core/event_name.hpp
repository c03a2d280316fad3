#pragma once

#include <string_view>

#include "core/result.hpp"

namespace pelmora {

// Event names hold only Unicode letters and digits and "-", "/", ":", "_".
// Every emission, from the page or from native code, passes this check.
bool is_valid_event_name(std::string_view name);

// The same check as a result carrying the shell's refusal text.
Status check_event_name(std::string_view name);

}  // namespace pelmora
