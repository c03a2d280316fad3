/*
 * Splits an absolute address into a ParsedUrl in one left-to-right pass: the scheme up to the
 * first ':', then an authority when the scheme is special or "//" follows, then path, query and
 * fragment. Any broken rule returns nullopt rather than a partial result. default_port gives the
 * ports that are dropped as defaults and, with "file", marks the special schemes. percent_decode
 * is applied to the host only.
 */
#include "shell/logic/url.hpp"

#include <algorithm>
#include <charconv>

#include "core/ascii.hpp"
#include "core/url_input.hpp"

namespace pelmora::shell {
namespace {

using ascii::lower;

// Any scheme listed here counts as special in parse_url, even one that never carries a port; other
// schemes give nullopt.
std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  // A bracketed host is accepted on its brackets alone, without looking inside; "[" by itself
  // fails because its last character is not ']'.
  if (host.front() == '[') return host.back() == ']';
  for (char c : host)
    if (!(ascii::is_alnum(c) || c == '-' || c == '.' || c == '_')) return false;
  return true;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two hex digits must follow: in "a%4", i is 1 and i + 2 is 3, which is not below the size of
    // 3, so the text is refused.
    if (i + 2 >= text.size() || !ascii::is_hex_digit(text[i + 1]) || !ascii::is_hex_digit(text[i + 2])) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
    // The value is 0 to 255, so "%41" gives 'A'; a decoded "%25" gives '%', which is not decoded
    // again because i then skips past both digits.
    out.push_back(static_cast<char>(value));
    i += 2;
  }
  return out;
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
  // An input that cleaning leaves empty is refused before any splitting.
  const std::string input = url_input::cleaned(text);
  if (input.empty()) return std::nullopt;
  std::string_view rest = input;

  ParsedUrl url;
  auto colon = rest.find(':');
  // A missing colon or a leading one (as in "://x") leaves no scheme.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  url.scheme = lower(rest.substr(0, colon));
  if (!ascii::is_alpha(url.scheme[0])) return std::nullopt;
  for (char c : url.scheme)
    if (!(ascii::is_alnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  rest.remove_prefix(colon + 1);

  // Special schemes are http, https, ws, wss, ftp and file; only they treat '\' as '/'.
  const bool special = default_port(url.scheme).has_value() || url.scheme == "file";
  auto is_slash = [&](char c) { return c == '/' || (special && c == '\\'); };
  if (special) {
    // http(s) addresses always have an authority, however many slashes follow.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    url.has_authority = true;
  } else if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    url.has_authority = true;
  }

  if (url.has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last '@' splits: in "a@b@host" the user information is "a@b" and the host is "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view info = authority.substr(0, at);
      authority.remove_prefix(at + 1);
      // The first ':' separates the password, which stays empty when there is no ':'; neither part
      // is percent-decoded.
      auto sep = info.find(':');
      url.username = std::string(info.substr(0, sep));
      if (sep != std::string_view::npos) url.password = std::string(info.substr(sep + 1));
    }
    std::string_view host = authority;
    auto port_sep = authority.rfind(':');
    // A ':' followed by ']' lies inside a bracketed host: "[::1]" keeps the whole text as host,
    // while in "[::1]:8080" the last ':' comes after ']' and starts a port.
    if (port_sep != std::string_view::npos && authority.find(']', port_sep) == std::string_view::npos) {
      host = authority.substr(0, port_sep);
      std::string_view digits = authority.substr(port_sep + 1);
      // "host:" with nothing after the ':' keeps the host and leaves the port absent.
      if (!digits.empty()) {
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
          return std::nullopt;
        int port = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        // Numbers too large for int fail in from_chars; others above 65535 fail here.
        if (ec != std::errc() || p != digits.data() + digits.size() || port > 65535) return std::nullopt;
        if (port != default_port(url.scheme)) url.port = port;
      }
    }
    // The host is decoded before it is lower-cased and checked, so an escape cannot carry a
    // character past valid_host; "file" hosts skip the check and may be empty.
    auto decoded = percent_decode(host);
    if (!decoded) return std::nullopt;
    url.host = lower(*decoded);
    if (url.scheme != "file" && !valid_host(url.host)) return std::nullopt;
  }

  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '?' && rest[end] != '#') ++end;
  url.path = std::string(rest.substr(0, end));
  if (special) std::replace(url.path.begin(), url.path.end(), '\\', '/');
  if (url.has_authority && url.path.empty()) url.path.assign(1, '/');
  rest.remove_prefix(end);
  if (!rest.empty() && rest.front() == '?') {
    auto hash = rest.find('#');
    // The query runs from just after '?' to just before '#': in "?a=1#f" the '#' is at 4, so 3
    // characters remain, "a=1".
    url.query = std::string(rest.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1));
    rest.remove_prefix(hash == std::string_view::npos ? rest.size() : hash);
  }
  // A '#' with no '?' before it arrives here directly from the path loop.
  if (!rest.empty() && rest.front() == '#') url.fragment = std::string(rest.substr(1));
  return url;
}

}  // namespace pelmora::shell
