#include "tunnels/version_output.hpp"

#include "core/utf8.hpp"

namespace pelmora::tunnels {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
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

}  // namespace

std::optional<std::string> version_from_output(std::string_view output) {
  std::string_view line = output.substr(0, output.find('\n'));
  if (line.size() < output.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto points = utf8::decode(line);
  if (!points) return std::nullopt;
  std::optional<std::string> last;
  std::string word;
  for (char32_t c : *points) {
    if (is_white_space(c)) {
      if (!word.empty()) last = std::move(word);
      word.clear();
    } else {
      append_utf8(word, c);
    }
  }
  if (!word.empty()) last = std::move(word);
  return last;
}

}  // namespace pelmora::tunnels
