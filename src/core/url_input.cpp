/*
 * Normalises address text: every byte up to 0x20 is trimmed from both ends, then tabs, line feeds
 * and carriage returns are removed wherever they remain.
 */
#include "core/url_input.hpp"

namespace pelmora::url_input {

std::string cleaned(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

}  // namespace pelmora::url_input
