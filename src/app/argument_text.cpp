/*
 * Renders the process arguments for a debug log. In each argument that is a pelmora: link, the
 * values of credential query parameters are replaced by ***. Every argument is then quoted with
 * escapes, so control characters cannot reach the terminal raw. masked_debug_list joins the
 * results in square brackets, separated by ", ".
 */
#include "app/argument_text.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "account/form_encoding.hpp"
#include "core/utf8.hpp"

namespace pelmora::app {
namespace {

// Matched exactly and case-sensitively against the decoded parameter name.
constexpr std::array<std::string_view, 4> kSecretParameters = {"user", "token", "code", "auth"};

// Each input character is lowered before comparing with the lower-case scheme, so "PELMORA:"
// matches too.
bool starts_with_scheme(std::string_view text) {
  constexpr std::string_view scheme = "pelmora:";
  if (text.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
  return true;
}

std::string escape(std::string_view text) {
  std::string out = "\"";
  auto points = utf8::decode(utf8::lossy(text));
  for (char32_t c : *points) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        // C0 and C1 controls and DEL never reach the terminal raw.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          utf8::append(out, c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string mask_link_secrets(std::string_view argument) {
  // Arguments that are not pelmora: links, and links without a query, come back unchanged.
  if (!starts_with_scheme(argument)) return std::string(argument);
  auto query_start = argument.find('?');
  if (query_start == std::string_view::npos) return std::string(argument);
  auto fragment = argument.find('#', query_start);
  // The query ends at the first '#' after the '?', and the fragment is appended back unchanged at
  // the end.
  std::string_view query = argument.substr(query_start + 1, fragment == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : fragment - query_start - 1);
  std::string out(argument.substr(0, query_start + 1));
  std::size_t pos = 0;
  bool first = true;
  // The <= test makes an empty query or a trailing '&' still yield one empty pair, so separators
  // are reproduced exactly. Example: "pelmora:a?user=bob&x=1#f" becomes
  // "pelmora:a?user=***&x=1#f".
  while (pos <= query.size()) {
    auto end = query.find('&', pos);
    std::string_view pair = query.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!first) out += '&';
    first = false;
    auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    // The page reads parameter names decoded, so "us%65r" is "user" too.
    const std::string decoded = account::form_url_decode(name);
    bool secret =
        std::find(kSecretParameters.begin(), kSecretParameters.end(), decoded) != kSecretParameters.end();
    // A secret name without '=' has no value to hide and is kept as it is. The original, undecoded
    // name is what gets written back.
    if (secret && eq != std::string_view::npos) {
      out.append(name);
      out += "=***";
    } else {
      out.append(pair);
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  if (fragment != std::string_view::npos) out.append(argument.substr(fragment));
  return out;
}

std::string masked_debug_list(const std::vector<std::string>& arguments) {
  std::string out = "[";
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) out += ", ";
    out += escape(mask_link_secrets(arguments[i]));
  }
  out += "]";
  return out;
}

}  // namespace pelmora::app
