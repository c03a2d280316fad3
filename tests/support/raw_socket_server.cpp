/*
 * Runs a loopback TCP server whose acceptor thread starts one thread per connection, hands each a
 * Connection for the test's handler and closes the socket afterwards. read_request splits incoming
 * bytes into a head and a Content-Length body and records each request under mutex_. changed_
 * wakes both wait_for_requests and stalled handlers. The destructor sets stopping_, wakes
 * everything and then joins the threads. The free functions are the client side.
 */
#include "support/raw_socket_server.hpp"

#include <fmt/format.h>

namespace pelmora::testing {
namespace {

using platform::Clock;

std::size_t content_length(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto at = lower.find("\r\ncontent-length:");
  // 17 is the length of "\r\ncontent-length:". The leading CRLF keeps the request line from
  // matching, and stoul skips the space after the colon. A head without the header gives a body of
  // 0 bytes.
  return at == std::string::npos ? 0 : std::stoul(lower.substr(at + 17));
}

RawRequest parse(std::string head) {
  RawRequest request;
  std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  auto first = line.find(' ');
  auto last = line.rfind(' ');
  // The target lies between the first and the last space, so "GET /a b HTTP/1.1" gives "/a b"; a
  // line with one space leaves it empty.
  if (first != std::string_view::npos && last > first) request.target = std::string(line.substr(first + 1, last - first - 1));
  request.head = std::move(head);
  return request;
}

}  // namespace

std::optional<RawRequest> RawSocketServer::Connection::read_request() {
  // One deadline covers both the head and the body of this request.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  std::size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos) {
    std::string chunk = platform::receive_some(socket_, 65536, deadline);
    if (chunk.empty()) return std::nullopt;
    buffered_ += chunk;
  }
  RawRequest request = parse(buffered_.substr(0, end));
  // Bytes past this request stay in buffered_ for the next read_request call on the same
  // connection.
  buffered_.erase(0, end + 4);
  std::size_t length = content_length(request.head);
  while (buffered_.size() < length) {
    std::string chunk = platform::receive_some(socket_, 65536, deadline);
    // A peer that stops early leaves a shorter body; the min below keeps erase within the buffer.
    if (chunk.empty()) break;
    buffered_ += chunk;
  }
  request.body = buffered_.substr(0, length);
  buffered_.erase(0, std::min(length, buffered_.size()));
  // Recorded before returning, so a test waiting in wait_for_requests sees it while the handler
  // still answers.
  server_.record(request);
  return request;
}

void RawSocketServer::Connection::send(std::string_view bytes) {
  platform::send_all(socket_, bytes, Clock::now() + std::chrono::seconds(10));
}

void RawSocketServer::Connection::stall() {
  std::unique_lock<std::mutex> held(server_.mutex_);
  // Every notify on changed_ wakes this wait, but the predicate lets go only once the destructor
  // has set stopping_.
  server_.changed_.wait(held, [this] { return server_.stopping_; });
}

RawSocketServer::RawSocketServer(Handler handler) : handler_(std::move(handler)) {
  auto listener = platform::listen_on_loopback(64);
  if (!listener) throw std::runtime_error(listener.error());
  listener_ = std::move(*listener);
  port_ = *platform::local_port(listener_);
  // Started last, once listener_ and port_ are set, since accept_loop reads them.
  acceptor_ = std::thread([this] { accept_loop(); });
}

RawSocketServer::~RawSocketServer() {
  {
    std::lock_guard<std::mutex> held(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  waker_.wake();
  // The acceptor is joined first so that no thread is added to connections_ while they are being
  // joined.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
}

std::string RawSocketServer::base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<RawRequest> RawSocketServer::requests() const {
  std::lock_guard<std::mutex> held(mutex_);
  return requests_;
}

bool RawSocketServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> held(mutex_);
  return changed_.wait_for(held, timeout, [&] { return requests_.size() >= count; });
}

void RawSocketServer::record(const RawRequest& request) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();
}

void RawSocketServer::accept_loop() {
  for (;;) {
    auto waited = platform::wait_readable(listener_, Clock::now() + std::chrono::hours(1), &waker_);
    // Anything but a readable listener, the destructor's wake included, ends the loop.
    if (waited != platform::WaitResult::Ready) return;
    platform::Socket client = platform::accept_connection(listener_);
    if (!client.valid()) continue;
    // Checking stopping_ and adding the thread under one lock means no connection thread starts
    // once the destructor has set it.
    std::lock_guard<std::mutex> held(mutex_);
    if (stopping_) return;
    connections_.emplace_back([this, socket = std::move(client)]() mutable {
      Connection connection(*this, std::move(socket));
      handler_(connection);
      platform::finish_and_close(connection.socket_, std::chrono::milliseconds(100));
    });
  }
}

std::string http_answer(int status, std::string_view body,
                        const std::vector<std::pair<std::string, std::string>>& headers) {
  // For example, status 200 with body "ok" and no headers gives "HTTP/1.1 200
  // Whatever\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok".
  std::string head = fmt::format("HTTP/1.1 {} Whatever\r\nContent-Length: {}\r\nConnection: close\r\n", status, body.size());
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n" + std::string(body);
}

std::string exchange_raw(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout) {
  auto addresses = platform::resolve_tcp("127.0.0.1", port);
  if (!addresses || addresses->empty()) return {};
  auto socket = platform::connect_within(addresses->front(), timeout);
  if (!socket) return {};
  // The deadline starts after connecting, so a slow connect followed by a slow answer can take up
  // to twice timeout.
  auto deadline = Clock::now() + timeout;
  platform::send_all(*socket, bytes, deadline);
  std::string answer;
  for (;;) {
    std::string chunk = platform::receive_some(*socket, 65536, deadline);
    if (chunk.empty()) return answer;
    answer += chunk;
  }
}

bool port_accepts(std::uint16_t port) {
  auto addresses = platform::resolve_tcp("127.0.0.1", port);
  return addresses && !addresses->empty() && platform::connect_within(addresses->front(), std::chrono::seconds(1)).ok();
}

}  // namespace pelmora::testing
