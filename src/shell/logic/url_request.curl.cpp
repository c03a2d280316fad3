#include "shell/logic/url_request.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "core/ascii.hpp"

namespace pelmora::shell {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

using url_request_backend::default_port;

// The port that `url` names, absent when it is the default of `scheme`. The
// library checked it: 0 to 65535.
std::optional<int> explicit_port(CURLU* url, std::string_view scheme) {
  auto given = part(url, CURLUPART_PORT);
  if (!given) return std::nullopt;
  const int number = std::stoi(*given);
  if (number == default_port(scheme)) return std::nullopt;
  return number;
}

// Whether a transfer given `text` reads the scheme, host, port and path
// that were judged.
bool reads_the_same(const std::string& text, const ParsedUrl& judged) {
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
                  CURLUE_OK)
    return false;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || ascii::lower(*scheme) != judged.scheme || ascii::lower(*host) != judged.host) return false;
  return explicit_port(url.get(), judged.scheme) == judged.port &&
         part(url.get(), CURLUPART_PATH).value_or("/") == judged.path;
}

}  // namespace

Result<RequestUrl> url_request_backend::read_with_library(std::string_view text) {
  UrlHandle url(curl_url());
  if (!url) return fail("out of memory");
  // Bytes outside ASCII in the path and the query go out percent-encoded.
  const std::string owned(text);
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return fail("the address does not parse");

  RequestUrl out;
  auto scheme = part(url.get(), CURLUPART_SCHEME);
  auto host = part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return fail("the address has no host");
  for (unsigned char c : *host)
    if (c >= 0x80) return fail("a host outside ASCII");
  out.parts.scheme = ascii::lower(*scheme);
  out.parts.has_authority = true;
  out.parts.host = ascii::lower(*host);
  out.parts.username = part(url.get(), CURLUPART_USER).value_or("");
  out.parts.password = part(url.get(), CURLUPART_PASSWORD).value_or("");
  out.parts.port = explicit_port(url.get(), out.parts.scheme);
  out.parts.path = part(url.get(), CURLUPART_PATH).value_or("/");
  out.parts.query = part(url.get(), CURLUPART_QUERY).value_or("");
  out.parts.fragment = part(url.get(), CURLUPART_FRAGMENT).value_or("");

  // The fragment never leaves this side.
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto rebuilt = part(url.get(), CURLUPART_URL);
  if (!rebuilt) return fail("the address does not parse");
  out.to_send = std::move(*rebuilt);
  // The rebuilt text is read once more as a transfer reads it: an escape in
  // the host, for one, is decoded there and can then name another host
  // ("127%2e8080" goes out as 127.8080, which is 127.0.31.144).
  if (!reads_the_same(out.to_send, out.parts)) return fail("the address reads apart once it is rebuilt");
  return out;
}

}  // namespace pelmora::shell
