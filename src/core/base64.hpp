#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pelmora {

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string encode_base64(std::string_view bytes);

// The same decoded; white space at either end is ignored, anything else
// outside the alphabet fails with "invalid Base64 text".
Result<std::string> decode_base64(std::string_view text);

}  // namespace pelmora
