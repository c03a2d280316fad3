#include "support/http_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace pelmora::testing {
namespace {

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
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
    default: return "Status";
  }
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads one request; false when the peer closed or sent garbage.
bool read_request(int fd, TestRequest& request) {
  std::string buffer;
  char piece[8192];
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = ::recv(fd, piece, sizeof piece, 0);
    if (got <= 0) return false;
    buffer.append(piece, static_cast<std::size_t>(got));
  }
  std::string_view head(buffer.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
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
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    at = end + 2;
  }
  std::size_t length = 0;
  if (auto declared = request.header("content-length")) length = std::stoul(*declared);
  request.body = buffer.substr(head_end + 4);
  while (request.body.size() < length) {
    ssize_t got = ::recv(fd, piece, sizeof piece, 0);
    if (got <= 0) return false;
    request.body.append(piece, static_cast<std::size_t>(got));
  }
  request.body.resize(length);
  return true;
}

std::string encode(const TestResponse& response) {
  if (response.raw) return *response.raw;
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason(response.status));
  for (const auto& h : response.headers) out += fmt::format("{}: {}\r\n", h.name, h.value);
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
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("bind/listen on 127.0.0.1");
  socklen_t size = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  for (auto& worker : workers_) worker.join();
}

std::string HttpTestServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

void HttpTestServer::route(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[{method, path}] = std::move(handler);
}

void HttpTestServer::route(const std::string& method, const std::string& path, TestResponse fixed) {
  route(method, path, [fixed = std::move(fixed)](const TestRequest&) { return fixed; });
}

std::vector<TestRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t HttpTestServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void HttpTestServer::accept_loop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_fds_.insert(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

TestResponse HttpTestServer::answer(const TestRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto found = routes_.find({request.method, request.path});
    if (found != routes_.end()) handler = found->second;
  }
  if (!handler) return TestResponse::text(404, "<html><body>404 Not Found</body></html>", "text/html");
  return handler(request);
}

void HttpTestServer::serve(int fd) {
  TestRequest request;
  if (read_request(fd, request)) {
    TestResponse response = answer(request);
    if (response.delay.count() > 0) {
      // Ends early when the client hangs up or the server stops.
      pollfd waiter{fd, POLLRDHUP, 0};
      ::poll(&waiter, 1, static_cast<int>(response.delay.count()));
    }
    send_all(fd, encode(response));
    ::shutdown(fd, SHUT_WR);
    // Let the client read everything before the socket goes.
    char drain[512];
    pollfd waiter{fd, POLLIN, 0};
    while (::poll(&waiter, 1, 2000) > 0 && ::recv(fd, drain, sizeof drain, 0) > 0) {
    }
  }
  std::lock_guard lock(mutex_);
  open_fds_.erase(fd);
  ::close(fd);
}

}  // namespace pelmora::testing
