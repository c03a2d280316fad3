/*
 * Turns an errno value into the system's message through the generic error category, either alone
 * or followed by the code.
 */
#include "core/os_error.hpp"

#include <system_error>

#include <fmt/format.h>

namespace pelmora {

std::string os_error_message(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string os_error_text(int code) { return fmt::format("{} (os error {})", os_error_message(code), code); }

}  // namespace pelmora
