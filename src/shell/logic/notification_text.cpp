/*
 * Escapes the three markup characters one character at a time for services that read markup: "a<b
 * & c" becomes "a&lt;b &amp; c". Quotes are left as they are.
 */
#include "shell/logic/notification_text.hpp"

namespace pelmora::shell {

std::string notification_body(std::string_view body, bool service_reads_markup) {
  if (!service_reads_markup) return std::string(body);
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace pelmora::shell
