/*
 * Holds the backend-independent parts of the HTTP client: header lookup on a response, the two
 * entry points that both call the backend's perform (buffered without handlers, streamed with
 * them), and the proxy settings read from the environment.
 */
#include "platform/http_client.hpp"

#include "core/ascii.hpp"
#include "core/environment.hpp"

// What every backend of the HTTP client shares.
namespace pelmora::platform {
namespace {

std::optional<std::string> first_variable(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (auto value = environment::get(name); value && !value->empty()) return value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& header : headers)
    if (ascii::iequals(header.name, name)) found = header.value;
  return found;
}

Result<HttpResponse> http_send(const HttpRequest& request) { return http_backend::perform(request, nullptr); }

Result<HttpResponse> http_stream(const HttpRequest& request, const HttpStreamHandlers& handlers) {
  return http_backend::perform(request, &handlers);
}

http_backend::EnvironmentProxy http_backend::environment_proxy(std::string_view url) {
  // Only the URL's scheme picks the variable list, so an https URL never uses http_proxy; within
  // each list the first non-empty variable wins, lowercase before uppercase.
  const bool https = ascii::iequals(url.substr(0, 6), "https:");
  EnvironmentProxy found;
  found.proxy = https ? first_variable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                      : first_variable({"http_proxy", "all_proxy", "ALL_PROXY"});
  found.no_proxy = first_variable({"no_proxy", "NO_PROXY"});
  return found;
}

}  // namespace pelmora::platform
