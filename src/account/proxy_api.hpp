#pragma once

#include <string>

#include "account/endpoints.hpp"
#include "core/json.hpp"
#include "platform/http_client.hpp"
#include "core/result.hpp"

namespace pelmora::account {

// One service API call that the page hands to the native side.
struct ProxyApiCall {
  std::string url;     // below the service API base, may carry a query
  std::string method;  // get, put, post or delete in any letter case
  Json headers;        // an object of name to text, or anything else for none
  Json body;           // null for none
};

// Sends the call with the launcher's User-Agent and proxy rule and answers
// {"data": the decoded JSON body, "headers": the answer headers by lower-case
// name}. The HTTP status is not judged.
Result<Json> proxy_api(const Endpoints& endpoints, const platform::HttpLimits& limits, const ProxyApiCall& call);

// False when `url` could lead a request away from the service API path:
// dot segments (also percent-encoded), "\", "#", spaces or control bytes.
bool is_safe_api_path(std::string_view url);

}  // namespace pelmora::account
