/*
 * Holds the shared text helpers: splitting program output into lines, trimming and splitting at
 * ASCII white space, and strict parsing of unsigned decimals, instantiated here for 16, 32 and 64
 * bits.
 */
#include "core/text.hpp"

#include <cstdint>
#include <limits>

#include "core/utf8.hpp"

namespace pelmora::text {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<std::string> output_lines(std::string_view out) {
  const std::string text = utf8::lossy(out);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The `<=` lets a start just past a final line feed run once more, and that empty tail is then
  // dropped. So "a\nb\n" gives two lines, while "a\n\nb" keeps its empty middle line.
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) {
      if (!line.empty()) lines.push_back(std::move(line));
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string trimmed(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::vector<std::string> split_whitespace(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) pieces.emplace_back(text.substr(start, i - start));
  }
  return pieces;
}

template <class Unsigned>
bool parse_decimal(std::string_view text, Unsigned& value) {
  // Only one '+' is stripped; a '-' or a second '+' then fails the digit check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  constexpr Unsigned kMax = std::numeric_limits<Unsigned>::max();
  Unsigned number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<Unsigned>(c - '0');
    // Overflow is checked before multiplying. For uint16_t at 6553 with digit 6, the limit is
    // (65535 − 6)/10 = 6552, so "65536" is refused while "65535" fits.
    if (number > (kMax - digit) / 10) return false;
    number = static_cast<Unsigned>(number * 10 + digit);
  }
  value = static_cast<Unsigned>(number);
  return true;
}

template bool parse_decimal<std::uint16_t>(std::string_view, std::uint16_t&);
template bool parse_decimal<std::uint32_t>(std::string_view, std::uint32_t&);
template bool parse_decimal<std::uint64_t>(std::string_view, std::uint64_t&);

}  // namespace pelmora::text
