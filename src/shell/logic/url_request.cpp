#include "shell/logic/url_request.hpp"

#include "core/ascii.hpp"

// The checks that come before either HTTP library reads an address, so that
// both systems refuse the same addresses for the same reasons.
namespace pelmora::shell {
namespace {

// "scheme://" at the start, the scheme of letters, digits, "+", "-", ".".
bool has_scheme_and_authority(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !ascii::is_alpha(text[0])) return false;
  for (char c : text.substr(0, colon))
    if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.') return false;
  return text.substr(colon + 1, 2) == "//";
}

}  // namespace

Result<RequestUrl> read_request_url(std::string_view text) {
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return fail("control character or space in the address");
    if (c == '\\') return fail("\"\\\" in the address");
  }
  if (!has_scheme_and_authority(text)) return fail("the address has no scheme followed by \"//\"");
  return url_request_backend::read_with_library(text);
}

namespace url_request_backend {

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

}  // namespace url_request_backend
}  // namespace pelmora::shell
