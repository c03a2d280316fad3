#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pelmora {

// Standard Base64 (RFC 4648 alphabet) with "=" padding.
std::string encode_base64(std::string_view bytes);

// Base64 with the URL-safe alphabet ("-", "_") and "=" padding.
std::string encode_base64_url(std::string_view bytes);

// Standard Base64 decoded; white space at either end is ignored, anything
// else outside the alphabet fails with "invalid Base64 text".
Result<std::string> decode_base64(std::string_view text);

// Decodes text from the authorisation service, which may use either
// alphabet, with or without padding. Tried in order: URL-safe padded,
// standard padded, then both again after padding the text with "=" to a
// multiple of four. Each try wants canonical input (no stray bits in the
// last symbol); mixed alphabets and white space fail.
// Error: "base64 解码失败".
Result<std::string> decode_base64_lenient(std::string_view text);

}  // namespace pelmora
