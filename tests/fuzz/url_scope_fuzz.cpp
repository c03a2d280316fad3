// The HTTP plugin's address check on any text: when the address is judged
// inside a scope, libcurl's own reading of what is sent has the judged
// scheme, host and port too, and falls on the same side of every scope;
// the patterns of the grants stay quick on any text.

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/ascii.hpp"
#include "fuzz_support.hpp"
#include "shell/logic/patterns.hpp"
#include "shell/logic/url.hpp"
#include "shell/logic/url_request.hpp"

using namespace pelmora;

namespace {

constexpr std::array<std::string_view, 4> kScopes = {"https://*.pelmora.net", "https://api.pelmora.net",
                                                     "https://dev-api.pelmora.net", "http://127.0.0.1:8080/*"};

std::optional<std::string> curl_part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, CURLU_DEFAULT_PORT) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

// The address as libcurl reads a URL given to a transfer.
std::optional<shell::ParsedUrl> curl_reading(const std::string& text) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return std::nullopt;
  shell::ParsedUrl parts;
  auto scheme = curl_part(url.get(), CURLUPART_SCHEME);
  auto host = curl_part(url.get(), CURLUPART_HOST);
  auto port = curl_part(url.get(), CURLUPART_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  parts.scheme = ascii::lower(*scheme);
  parts.host = ascii::lower(*host);
  parts.has_authority = true;
  const int number = std::stoi(*port);
  if (!((parts.scheme == "https" && number == 443) || (parts.scheme == "http" && number == 80))) parts.port = number;
  parts.path = curl_part(url.get(), CURLUPART_PATH).value_or("/");
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);

  (void)shell::parse_url(text);
  (void)shell::percent_decode(text);
  (void)shell::path_glob_matches("/home/user/.local/share/app/**", text);
  (void)shell::path_glob_matches("/home/user/.local/share/app/*/logs/*.log", text);
  (void)shell::glob_matches("mailto:*", text);

  auto read = shell::read_request_url(text);
  if (!read) return 0;
  // The HTTP client takes http and https only; nothing else goes out.
  if (read->parts.scheme != "http" && read->parts.scheme != "https") return 0;
  auto sent = curl_reading(read->to_send);
  fuzz::check(sent.has_value(), "the address that goes out does not parse");
  fuzz::check(sent->scheme == read->parts.scheme && sent->host == read->parts.host && sent->port == read->parts.port,
              "the address that goes out names another origin than the one judged");
  for (std::string_view scope : kScopes)
    fuzz::check(shell::url_pattern_matches(scope, read->parts) == shell::url_pattern_matches(scope, *sent),
                "libcurl's reading of the address falls on the other side of a scope");
  return 0;
}
