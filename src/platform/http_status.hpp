#pragma once

#include <optional>
#include <string_view>

namespace pelmora::platform {

// The standard reason phrase of an HTTP status code ("Not Found" for 404).
std::optional<std::string_view> reason_phrase(long status);

}  // namespace pelmora::platform
