#include "app/masked_arguments.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/form_encoding.hpp"
#include "core/url_input.hpp"
#include "core/utf8.hpp"

namespace pelmora::app {
namespace {

// Parameter names whose values are secrets, compared in lower case after
// decoding: exact names, and names that contain one of the words.
constexpr std::array<std::string_view, 9> kSecretNames = {"user", "code", "auth", "key", "pwd", "sid",
                                                          "ticket", "signature", "sig"};
constexpr std::array<std::string_view, 8> kSecretWords = {"token", "secret", "passw", "auth", "apikey",
                                                          "api_key", "credential", "session"};

bool is_secret_name(std::string_view raw_name) {
  // The page reads parameter names decoded, so "us%65r" is "user" too.
  const std::string name = ascii::lower(form_url_decode(raw_name));
  if (std::find(kSecretNames.begin(), kSecretNames.end(), name) != kSecretNames.end()) return true;
  return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

bool is_link(std::string_view text) {
  constexpr std::string_view scheme = "pelmora:";
  return text.size() >= scheme.size() && ascii::iequals(text.substr(0, scheme.size()), scheme);
}

// Masks every "name=value" piece of the query and the fragment, `text`
// starting in the fragment when `in_fragment`. A name starts after "&",
// "?", "#" or ";", so parameters of a fragment ("#a=1&b=2",
// "#/path?token=...") and of an address nested in a value are seen too; a
// secret value runs on as far as the page reads it: to the next "&", and
// in the query also to the "#" that starts the fragment ("token=a?b" is the
// token "a?b", and in the fragment "token=a#b" is the token "a#b").
std::string mask_parameters(std::string_view text, bool in_fragment) {
  constexpr std::string_view separators = "&?#;";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto end = text.find_first_of(separators);
    std::string_view piece = text.substr(0, end);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos && is_secret_name(piece.substr(0, eq))) {
      out.append(piece.substr(0, eq));
      out += "=***";
      end = text.find_first_of(in_fragment ? "&" : "&#", eq);
    } else {
      out.append(piece);
    }
    if (end == std::string_view::npos) break;
    if (text[end] == '#') in_fragment = true;
    out.push_back(text[end]);
    text.remove_prefix(end + 1);
  }
  return out;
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

bool is_launcher_link(std::string_view argument) {
  const auto first = argument.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && is_link(argument.substr(first));
}

std::string mask_link_secrets(std::string_view argument) {
  // The shell takes an argument with blanks around it or tabs inside for a
  // link, as browsers do, so the mask reads it the same way and
  // prints the link that the shell acts on.
  const std::string link = url_input::cleaned(argument);
  if (!is_link(link)) return std::string(argument);
  auto start = link.find_first_of("?#");
  if (start == std::string::npos) return link;
  return link.substr(0, start + 1) + mask_parameters(std::string_view(link).substr(start + 1), link[start] == '#');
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
