// The page's service API calls on any address: one that `is_safe_api_path`
// lets through stays on the service API host and below its path, as
// libcurl sends it and as a server that decodes its segments reads it.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "account/endpoints.hpp"
#include "account/proxy_api.hpp"
#include "fuzz_support.hpp"
#include "shell/logic/url.hpp"

using namespace pelmora;

namespace {

std::optional<std::string> curl_part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = fuzz::text_of(data, size);
  if (!account::is_safe_api_path(path)) return 0;

  account::Endpoints endpoints;
  endpoints.service_api = "https://api.pelmora.net";
  const std::string base = endpoints.service_api_base();
  // As proxy_api builds the address, and as a transfer reads it.
  const std::string address = base + "/" + std::string(path);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, address.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return 0;  // refused by the HTTP client before anything is sent
  fuzz::check(curl_part(url.get(), CURLUPART_HOST) == "api.pelmora.net", "a safe API path leads to another host");
  fuzz::check(!curl_part(url.get(), CURLUPART_USER) && !curl_part(url.get(), CURLUPART_PORT),
              "a safe API path changes the authority");
  const std::string sent_path = curl_part(url.get(), CURLUPART_PATH).value_or("");
  fuzz::check(sent_path.rfind("/frp/api/", 0) == 0, "a safe API path leaves the API path as sent");

  // A server that splits the path at "/" and decodes each segment.
  std::string_view rest = sent_path;
  while (true) {
    auto slash = rest.find('/');
    auto segment = shell::percent_decode(rest.substr(0, slash));
    fuzz::check(!segment || (*segment != "." && *segment != ".."),
                "a safe API path holds a dot segment once decoded");
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return 0;
}
