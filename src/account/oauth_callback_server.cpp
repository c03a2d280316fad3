#include "account/oauth_callback_server.hpp"

#include <string_view>

#include <fmt/format.h>

#include "account/callback_page.hpp"

namespace pelmora::account {
namespace {

using platform::Clock;

constexpr std::string_view callback_path = "/oauth_callback";

struct RequestHead {
  std::string method;
  std::string target;
  std::string host;
  bool well_formed = false;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

RequestHead parse_head(std::string_view head) {
  RequestHead request;
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto first_space = line.find(' ');
  auto last_space = line.rfind(' ');
  if (first_space == std::string_view::npos || last_space == first_space) return request;
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  if (request.target.empty() || line.substr(last_space + 1).substr(0, 5) != "HTTP/") return request;
  int hosts = 0;
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    if (equals_ignoring_case(field.substr(0, colon), "host")) {
      ++hosts;
      request.host = std::string(trim(field.substr(colon + 1)));
    }
  }
  request.well_formed = hosts == 1;
  return request;
}

std::string response(int status, std::string_view reason, std::string_view content_type, std::string_view body,
                     std::string_view extra_headers = {}) {
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\n{}Connection: close\r\n\r\n{}",
      status, reason, content_type, body.size(), extra_headers, body);
}

std::string plain(int status, std::string_view reason, std::string_view body, std::string_view extra = {}) {
  return response(status, reason, "text/plain; charset=utf-8", body, extra);
}

}  // namespace

Result<std::unique_ptr<OAuthCallbackServer>> OAuthCallbackServer::start(Limits limits, OnCallback on_callback) {
  auto listener = platform::listen_on_loopback();
  if (!listener) return std::move(listener).take_error();
  auto port = platform::local_port(*listener);
  if (!port) return std::move(port).take_error();
  std::unique_ptr<OAuthCallbackServer> server(new OAuthCallbackServer(*port, limits, std::move(on_callback)));
  if (server->waker_.native() < 0) return fail("cannot create the server's wake-up channel");
  server->thread_ = std::thread([raw = server.get(), socket = std::move(*listener)]() mutable {
    raw->serve(std::move(socket));
  });
  return server;
}

OAuthCallbackServer::~OAuthCallbackServer() { stop(); }

void OAuthCallbackServer::stop() {
  if (!thread_.joinable()) return;
  waker_.wake();
  thread_.join();
}

void OAuthCallbackServer::serve(platform::Socket listener) {
  const auto end_of_life = Clock::now() + limits_.lifetime;
  for (;;) {
    auto waited = platform::wait_readable(listener, end_of_life, &waker_);
    if (waited == platform::WaitResult::TimedOut || waited == platform::WaitResult::Woken ||
        waited == platform::WaitResult::Failed)
      return;
    platform::Socket client = platform::accept_connection(listener);
    if (!client.valid()) {
      // Out of descriptors, or the peer gave up: do not spin on it.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (answer(client)) return;  // the listener closes as this returns
  }
}

bool OAuthCallbackServer::answer(platform::Socket& client) {
  const auto deadline = Clock::now() + limits_.request_timeout;
  std::string head;
  std::size_t end = std::string::npos;
  while (end == std::string::npos || end > limits_.max_head_bytes) {
    if (head.size() > limits_.max_head_bytes) {
      platform::send_all(client, plain(431, "Request Header Fields Too Large", "Request Header Fields Too Large"),
                         deadline);
      platform::finish_and_close(client, std::chrono::milliseconds(50));
      return false;
    }
    std::string chunk = platform::receive_some(client, 4096, deadline);
    if (chunk.empty()) return false;  // closed, or idle too long: drop it
    std::size_t searched_from = head.size() >= 3 ? head.size() - 3 : 0;
    head += chunk;
    end = head.find("\r\n\r\n", searched_from);
  }
  head.resize(end);

  RequestHead request = parse_head(head);
  std::string reply;
  bool callback = false;
  if (!request.well_formed) {
    reply = plain(400, "Bad Request", "Bad Request");
  } else if (request.method != "GET") {
    reply = plain(405, "Method Not Allowed", "Method Not Allowed", "Allow: GET\r\n");
  } else if (request.host != fmt::format("127.0.0.1:{}", port_)) {
    reply = plain(403, "Forbidden", "Forbidden");
  } else if (std::string_view(request.target).substr(0, callback_path.size()) != callback_path) {
    reply = plain(404, "Not Found", "Not Found");
  } else {
    callback = true;
    on_callback_(request.target, port_);
    reply = response(200, "OK", "text/html; charset=utf-8", oauth_callback_page(),
                     "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
                     "script-src 'unsafe-inline'; img-src data:\r\nReferrer-Policy: no-referrer\r\n");
  }
  platform::send_all(client, reply, deadline);
  platform::finish_and_close(client, std::chrono::milliseconds(200));
  return callback;
}

}  // namespace pelmora::account
