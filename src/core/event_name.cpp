/*
 * Decides whether an event name is allowed by decoding it as UTF-8 and testing each code point;
 * invalid UTF-8 or an empty name is refused, and check_event_name turns a refusal into a failed
 * Status.
 */
#include "core/event_name.hpp"

#include <fmt/format.h>

#include "core/unicode_alnum.hpp"
#include "core/utf8.hpp"

namespace pelmora {
namespace {

bool allowed(char32_t c) {
  if (c == U'-' || c == U'/' || c == U':' || c == U'_') return true;
  // Below 0x80 only ASCII letters and digits pass, so spaces, '.' and other ASCII punctuation are
  // refused.
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  return is_unicode_alnum(c);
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
