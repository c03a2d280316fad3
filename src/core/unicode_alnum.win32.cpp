#include "core/unicode_alnum.hpp"

#include <algorithm>
#include <iterator>

namespace pelmora {
namespace {

struct Range {
  char32_t first, last;
};

// The C library of Windows classifies UTF-16 units, so letters beyond U+FFFF
// would never count: the ranges come from the build host's tables instead.
constexpr Range kAlnum[] = {
#include "core/unicode_alnum_ranges.inc"
};

}  // namespace

bool is_unicode_alnum(char32_t point) {
  const Range* after = std::upper_bound(std::begin(kAlnum), std::end(kAlnum), point,
                                        [](char32_t p, const Range& r) { return p < r.first; });
  return after != std::begin(kAlnum) && point <= std::prev(after)->last;
}

}  // namespace pelmora
