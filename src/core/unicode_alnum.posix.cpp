#include "core/unicode_alnum.hpp"

#include <cwctype>

#include <locale.h>

namespace pelmora {
namespace {

// Classification from the C library's UTF-8 character tables, independent
// of the process locale.
locale_t unicode_ctype() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l != static_cast<locale_t>(0) ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

}  // namespace

bool is_unicode_alnum(char32_t point) { return ::iswalnum_l(static_cast<wint_t>(point), unicode_ctype()) != 0; }

}  // namespace pelmora
