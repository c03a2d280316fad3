#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::utf8 {

bool is_valid(std::string_view text);

// Byte offset of the first invalid sequence; nullopt when the text is valid.
std::optional<std::size_t> first_invalid(std::string_view text);

// Code points of valid UTF-8 text; nullopt when the text is not valid.
std::optional<std::vector<char32_t>> decode(std::string_view text);

// Appends the UTF-8 form of one code point.
void append(std::string& out, char32_t point);

// Replaces every invalid sequence by U+FFFD.
std::string lossy(std::string_view text);

}  // namespace pelmora::utf8
