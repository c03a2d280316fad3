/*
 * Decides whether one dotted version string is older than another by splitting both into numeric
 * parts and comparing them from the left.
 */
#include "update/version.hpp"

#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace pelmora::update {
namespace {

std::vector<std::uint32_t> parts_of(std::string_view version) {
  std::vector<std::uint32_t> parts;
  while (true) {
    const auto dot = version.find('.');
    std::uint32_t value = 0;
    // The reset to 0 covers a failed parse whatever it left in `value`, so "1..x" gives {1,0,0}
    // and "" gives {0}.
    if (!text::parse_decimal(version.substr(0, dot), value)) value = 0;
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

}  // namespace

bool is_older_version(std::string_view current, std::string_view other) {
  const auto a = parts_of(current), b = parts_of(other);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i];
  // All shared parts are equal, so "1.2" is older than "1.2.0".
  return a.size() < b.size();
}

}  // namespace pelmora::update
