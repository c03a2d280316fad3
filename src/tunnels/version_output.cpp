/*
 * Finds the version word in the client's output by decoding the first line to code points and
 * keeping the last run of characters that are not white space.
 */
#include "tunnels/version_output.hpp"

#include "core/utf8.hpp"

namespace pelmora::tunnels {
namespace {

// These are the code points with the Unicode White_Space property, tab through carriage return
// included.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::string> version_from_output(std::string_view output) {
  std::string_view line = output.substr(0, output.find('\n'));
  // Example: "frpc 0.1\r\n" gives the line "frpc 0.1" and the result "0.1". A CR with no line feed
  // after it stays in the line, but it is white space anyway.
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
      utf8::append(word, c);
    }
  }
  if (!word.empty()) last = std::move(word);
  return last;
}

}  // namespace pelmora::tunnels
