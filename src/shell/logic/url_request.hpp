#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/logic/url.hpp"

namespace pelmora::shell {

// An address that a page asks the HTTP plugin to fetch, read by the HTTP
// library's own URL parser: `parts` is what the scope is judged on, `to_send`
// the address rebuilt from that same parse, which is what goes out. Judging
// one reading and sending another would let the two parsers disagree about
// the host.
struct RequestUrl {
  ParsedUrl parts;
  std::string to_send;
};

// Refuses what the two readings could take apart: control characters,
// spaces, "\", a scheme without "//", a host outside ASCII; then anything the
// HTTP library cannot parse. The error is a short reason.
Result<RequestUrl> read_request_url(std::string_view text);

// What each backend (url_request.<library>.cpp) gives the shared checks of
// url_request.cpp; not for callers.
namespace url_request_backend {

// The HTTP library's reading of `text`, which has passed the checks that do
// not depend on a parser.
Result<RequestUrl> read_with_library(std::string_view text);

// 80 for "http", 443 for "https".
std::optional<int> default_port(std::string_view scheme);

}  // namespace url_request_backend

}  // namespace pelmora::shell
