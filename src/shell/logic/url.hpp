#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmora::shell {

// An absolute URL split into its parts, as a browser reads it: the scheme and
// host in lower case, "\" read as "/" in http(s) addresses, the user
// information separated from the host.
struct ParsedUrl {
  std::string scheme;
  bool has_authority = false;
  std::string username, password;
  std::string host;
  std::optional<int> port;  // absent for the scheme's default port
  std::string path;         // "/" at least when there is an authority
  std::string query;        // without "?"
  std::string fragment;     // without "#"
};

std::optional<ParsedUrl> parse_url(std::string_view text);

// Undoes %XX escapes; nothing on a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace pelmora::shell
