#pragma once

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

}  // namespace pelmora::shell
