/*
 * Encodes and decodes one application/x-www-form-urlencoded value byte by byte. Decoding collects
 * raw bytes first and repairs invalid UTF-8 only at the end, so a multi-byte character spread over
 * several %XX escapes comes through whole.
 */
#include "core/form_encoding.hpp"

#include <optional>

#include "core/utf8.hpp"

namespace pelmora {
namespace {

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Two characters read as a hexadecimal number of one byte, the way an
// unsigned parse reads them: "+7" is 7.
std::optional<char> hex_byte(char high, char low) {
  auto second = hex_digit(low);
  if (!second) return std::nullopt;
  // A '+' in the high place is read as a sign and yields the low digit alone: "%+7" decodes to
  // byte 0x07.
  if (high == '+') return static_cast<char>(*second);
  auto first = hex_digit(high);
  if (!first) return std::nullopt;
  return static_cast<char>(*first * 16 + *second);
}

}  // namespace

std::string form_url_encode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                c == '.' || c == '_';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High nibble first, then low: byte 0xE4 gives "%E4".
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string form_url_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%') {
      // With fewer than two characters after the '%', as in "a%4", the '%' is kept and the loop
      // stops, so the trailing "4" does not reach the result.
      if (i + 2 >= text.size()) {
        bytes.push_back('%');
        break;
      }
      if (auto byte = hex_byte(text[i + 1], text[i + 2]))
        bytes.push_back(*byte);
      else
        bytes.append(text.substr(i, 3));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return utf8::lossy(bytes);
}

}  // namespace pelmora
