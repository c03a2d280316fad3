#include "core/event_name.hpp"

#include <clocale>
#include <cwctype>

#include <fmt/format.h>
#include <locale.h>

#include "core/utf8.hpp"

namespace pelmora {
namespace {

// Unicode classification comes from the C library's UTF-8 character tables,
// independent of the process locale.
locale_t unicode_ctype() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l != static_cast<locale_t>(0) ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

bool allowed(char32_t c) {
  if (c == U'-' || c == U'/' || c == U':' || c == U'_') return true;
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return ::iswalnum_l(static_cast<wint_t>(c), unicode_ctype()) != 0;
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  auto points = utf8::decode(name);
  if (!points) return false;
  for (char32_t c : *points)
    if (!allowed(c)) return false;
  return true;
}

Status check_event_name(std::string_view name) {
  if (is_valid_event_name(name)) return {};
  return fail(fmt::format(
      "invalid event name `{}`: only alphanumeric, '-', '/', ':' and '_' are permitted", name));
}

}  // namespace pelmora
