/*
 * Serves HTTP for tests. The constructor binds a loopback listener and starts an acceptor thread,
 * which gives each connection its own worker thread. A worker reads one request (the head up to
 * the blank line, then Content-Length bytes of body), records it, picks the handler by method and
 * path, and writes one encoded response before closing. Routes, the request log, the worker list
 * and the stopping flag share one mutex. The stop waker lets the destructor cut short the
 * acceptor's wait and every connection's wait before the threads are joined.
 */
#include "support/http_test_server.hpp"

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace pelmora::testing {
namespace {

// Turns '+' into a space and "%" plus two hex digits into that byte; any other '%' is kept as it
// is. For example "a+b%20c" becomes "a b c".
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && ascii::is_hex_digit(text[i + 1]) &&
               ascii::is_hex_digit(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    // A status code missing from this list still gets a reason phrase, so the status line stays
    // well formed.
    default: return "Status";
  }
}

using platform::Clock;

// More bytes of a request, waiting at most ten seconds; false when the peer
// closed, the time ran out, or the server goes.
bool receive_more(const platform::Socket& socket, const platform::Waker& stop, std::string& buffer) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (platform::wait_readable(socket, deadline, &stop) != platform::WaitResult::Ready) return false;
    bool timed_out = false;
    // An empty piece with timed_out set means nothing had arrived yet, so the loop waits again
    // until the ten-second deadline. An empty piece without it means the peer closed.
    std::string piece = platform::receive_some(socket, 8192, Clock::now(), &timed_out);
    if (!piece.empty()) {
      buffer += piece;
      return true;
    }
    if (!timed_out) return false;  // the peer closed
  }
}

// Reads one request; false when the peer closed or sent garbage.
bool read_request(const platform::Socket& socket, const platform::Waker& stop, TestRequest& request) {
  std::string buffer;
  std::size_t head_end;
  // Receives until the blank line that ends the head; the bytes after it stay in buffer as the
  // start of the body.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
    if (!receive_more(socket, stop, buffer)) return false;
  std::string_view head(buffer.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  // The request line is split at its first and last space. For example "GET /a?x=1 HTTP/1.1" gives
  // method "GET", target "/a?x=1", path "/a" and query "x=1". A line with a single space has a ==
  // b and is rejected.
  std::size_t a = first.find(' ');
  std::size_t b = first.rfind(' ');
  if (a == std::string_view::npos || b == a) return false;
  request.method = first.substr(0, a);
  request.target = first.substr(a + 1, b - a - 1);
  std::size_t q = request.target.find('?');
  request.path = request.target.substr(0, q);
  request.query = q == std::string::npos ? "" : request.target.substr(q + 1);
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(at, end - at);
    std::size_t colon = line.find(':');
    // Lines without a colon are skipped. Names are kept as sent, and only leading spaces are
    // trimmed from values.
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    at = end + 2;
  }
  std::size_t length = 0;
  // With no Content-Length header the body is empty. Bytes beyond the declared length are dropped.
  if (auto declared = request.header("content-length")) length = std::stoul(*declared);
  std::string rest = buffer.substr(head_end + 4);
  while (rest.size() < length)
    if (!receive_more(socket, stop, rest)) return false;
  request.body = rest.substr(0, length);
  return true;
}

std::string encode(const TestResponse& response) {
  // A raw answer goes out byte for byte, with no status line or headers added.
  if (response.raw) return *response.raw;
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
  for (const auto& h : response.headers) out += fmt::format("{}: {}\r\n", h.name, h.value);
  // Always sent, since every connection carries exactly one answer.
  out += "Connection: close\r\n";
  if (!response.chunks.empty()) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    for (const auto& chunk : response.chunks)
      if (!chunk.empty()) out += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
    out += "0\r\n\r\n";
    return out;
  }
  if (!response.omit_content_length) out += fmt::format("Content-Length: {}\r\n", response.body.size());
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace

// Compares names without regard to letter case and returns the first match.
std::optional<std::string> TestRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (ascii::iequals(h.name, name)) return h.value;
  return std::nullopt;
}

std::optional<std::string> TestRequest::query_value(std::string_view key) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    std::size_t eq = pair.find('=');
    // Keys are compared after decoding, and the first match wins. A key with no '=' answers an
    // empty string. For example, with "a=1&b=x%20y", the key "b" gives "x y".
    if (percent_decode(pair.substr(0, eq)) == key)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

TestResponse TestResponse::text(int status, std::string body, std::string content_type) {
  TestResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(content_type)});
  r.body = std::move(body);
  return r;
}

TestResponse TestResponse::json(std::string body, int status) {
  return text(status, std::move(body), "application/json");
}

HttpTestServer::HttpTestServer() {
  auto listener = platform::listen_on_loopback(64);
  // Failure to bind throws, so a test cannot run against a server with no port.
  if (!listener) throw std::runtime_error("bind/listen on 127.0.0.1: " + listener.error());
  listener_ = std::move(*listener);
  // The system picks the port, so it is read back from the listener. The acceptor starts last,
  // once every member it uses is set.
  port_ = *platform::local_port(listener_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.wake();
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
}

std::string HttpTestServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void HttpTestServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void HttpTestServer::route(const std::string& method, const std::string& path, TestResponse fixed) {
  // Each request gets a copy of the fixed response.
  route(method, path, [fixed = std::move(fixed)](const TestRequest&) { return fixed; });
}

std::vector<TestRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it while workers keep recording.
  return requests_;
}

std::size_t HttpTestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void HttpTestServer::accept_loop() {
  for (;;) {
    // The one-hour deadline only bounds the wait; the stop waker ends it sooner, and so does any
    // result other than Ready.
    if (platform::wait_readable(listener_, Clock::now() + std::chrono::hours(1), &stop_) != platform::WaitResult::Ready)
      return;
    platform::Socket client = platform::accept_connection(listener_);
    std::lock_guard lock(mutex_);
    // Checked under the same mutex the destructor takes, so no worker is started once the
    // destructor has begun to join them.
    if (stopping_) return;
    if (!client.valid()) continue;
    workers_.emplace_back([this, socket = std::move(client)]() mutable { serve(std::move(socket)); });
  }
}

TestResponse HttpTestServer::answer(const TestRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The request is recorded before routing, so unrouted requests that get a 404 show up in
    // requests() too.
    requests_.push_back(request);
    auto found = routes_.find({request.method, request.path});
    if (found != routes_.end()) handler = found->second;
  }
  if (!handler) return TestResponse::text(404, "<html><body>404 Not Found</body></html>", "text/html");
  // The handler is copied out and called after the lock is released. A handler may therefore call
  // route() or requests() without deadlocking on the mutex.
  return handler(request);
}

void HttpTestServer::serve(platform::Socket socket) {
  TestRequest request;
  // A request that cannot be read gets no answer; the socket is just dropped.
  if (read_request(socket, stop_, request)) {
    TestResponse response = answer(request);
    // A delay ends early when the client hangs up or the server stops.
    if (response.delay.count() > 0) platform::wait_readable(socket, Clock::now() + response.delay, &stop_);
    platform::send_all(socket, encode(response), Clock::now() + std::chrono::seconds(30));
    // Let the client read everything before the socket goes.
    platform::finish_and_close(socket, std::chrono::milliseconds(2000));
  }
}

}  // namespace pelmora::testing
