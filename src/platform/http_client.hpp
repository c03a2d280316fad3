#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

// The launcher's HTTP client. Each call makes a new client; TLS is always
// verified and redirects are followed to HTTPS addresses only.
namespace pelmora::platform {

struct HttpHeader {
  std::string name;
  std::string value;
};

// What ends a request whose server or network stalls. Every request has
// them; the launcher's own come from one setting (see NetworkLimits).
struct HttpLimits {
  // Name resolution, the TCP connection and the proxy and TLS handshakes.
  std::chrono::milliseconds connect = std::chrono::seconds(30);
  // A transfer that moves fewer than `low_speed_bytes` a second for
  // `low_speed_time` ends, also while it waits for the answer.
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time = std::chrono::seconds(30);
};

// The launcher's settings for its outbound requests; tests shorten them.
struct NetworkLimits {
  HttpLimits stall;
  // The whole of a large download (the tunnel client, an update package).
  std::chrono::milliseconds download = std::chrono::minutes(30);
};

enum class ProxyMode {
  Environment,  // the proxies of the process environment (http_proxy, HTTPS_PROXY, ALL_PROXY, NO_PROXY, ...)
  None,         // a direct connection
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in order; an empty value is sent as an empty header.
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
  // No User-Agent header at all when absent.
  std::optional<std::string> user_agent;
  // For the whole request.
  std::optional<std::chrono::milliseconds> timeout;
  HttpLimits limits;
  ProxyMode proxy = ProxyMode::Environment;
  bool follow_redirects = true;
  // Ends the transfer once the answer head has arrived; the body is not read.
  bool stop_after_head = false;
  // Fails the request when the body grows past this many bytes.
  std::optional<std::uint64_t> max_body_bytes;
};

struct HttpResponse {
  long status = 0;
  // The headers of the final answer, in the order received.
  std::vector<HttpHeader> headers;
  std::string body;
  // Time from the start of the request until the answer head was complete.
  std::chrono::microseconds head_time{0};

  // The last header of that name, compared without regard to letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpStreamHandlers {
  // Sees the final answer's status and headers (no body) before any of its
  // body; false ends the transfer there, and the answer comes back without
  // a body.
  std::function<bool(const HttpResponse& head)> on_head;
  // Receives the body piece by piece; false ends the transfer with an error.
  std::function<bool(std::string_view chunk)> on_chunk;
  // Bytes received so far and the announced total, when the answer has one.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

// The error text is the HTTP library's description of what failed.
Result<HttpResponse> http_send(const HttpRequest& request);

// Like http_send, but hands the body to `handlers` instead of keeping it.
Result<HttpResponse> http_stream(const HttpRequest& request, const HttpStreamHandlers& handlers);

// What each backend (http_client.<library>.cpp) gives the shared half in
// http_client.cpp, and what that half gives the backends; not for callers.
namespace http_backend {

// One request; `handlers` is null when the body is kept in the answer.
Result<HttpResponse> perform(const HttpRequest& request, const HttpStreamHandlers* handlers);

// The proxy that the environment names for `url` (https_proxy, HTTPS_PROXY,
// all_proxy, ALL_PROXY for an https address; http_proxy, all_proxy,
// ALL_PROXY otherwise) and its no_proxy list, read through the guarded
// environment so that the HTTP library never reads them itself.
struct EnvironmentProxy {
  std::optional<std::string> proxy;
  std::optional<std::string> no_proxy;
};
EnvironmentProxy environment_proxy(std::string_view url);

}  // namespace http_backend

}  // namespace pelmora::platform
