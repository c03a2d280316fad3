/*
 * Implements strict UTF-8 on one sequence reader that decode, first_invalid and lossy all step
 * through, while append encodes in the other direction. Overlong forms, surrogates and values
 * above U+10FFFF count as invalid.
 */
#include "core/utf8.hpp"

namespace pelmora::utf8 {
namespace {

// Length of the valid sequence at `pos` and its code point; 0 when invalid.
size_t sequence_at(std::string_view text, size_t pos, char32_t& point) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  size_t length;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms; leads of
  // 0xF5 and above would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  // The `min` test catches overlong forms the lead ranges let through: E0 80 80 decodes to 0,
  // which is below 0x800 and so refused.
  if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::optional<std::vector<char32_t>> decode(std::string_view text) {
  std::vector<char32_t> points;
  points.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t point = 0;
    size_t length = sequence_at(text, pos, point);
    // One bad sequence anywhere rejects the whole text.
    if (length == 0) return std::nullopt;
    points.push_back(point);
    pos += length;
  }
  return points;
}

std::optional<std::size_t> first_invalid(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t point = 0;
    size_t length = sequence_at(text, pos, point);
    // The offset is that of the lead byte where the failing sequence starts.
    if (length == 0) return pos;
    pos += length;
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) { return !first_invalid(text).has_value(); }

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // A two-byte example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t point = 0;
    size_t length = sequence_at(text, pos, point);
    // Only the lead byte is replaced and skipped, so each bad byte becomes its own U+FFFD: a
    // truncated E4 BD gives two.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

}  // namespace pelmora::utf8
