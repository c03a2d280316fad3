#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::platform {

// The standard reason phrase of an HTTP status code ("Not Found" for 404).
std::optional<std::string_view> reason_phrase(long status);

// The code with its phrase ("404 Not Found"), or with "<unknown status
// code>" for a code that has none.
std::string status_line_text(long status);

}  // namespace pelmora::platform
