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
  // For the whole request, and for connecting.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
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

// "Pelmora-DKZ/<os>-<version>" with the build's operating system word.
std::string launcher_user_agent();

}  // namespace pelmora::platform
