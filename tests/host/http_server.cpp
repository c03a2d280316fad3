/*
 * Serves HTTP on loopback. `start` opens a listener and an accept thread; each accepted socket is
 * handed to a detached thread that reads one request. The head may be up to `kMaxHead` bytes and
 * the body is read by Content-Length up to `kMaxBody`. The request is then either answered through
 * `handler_` and closed, or given to `stream_handler_` with a `StreamWriter` on the same socket.
 * `stop` wakes the accept wait through `stop_`, joins the accept thread and closes the listener;
 * connection threads are never joined.
 */
#include "http_server.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace pelmora::test_host {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;

std::string lower(const std::string& text) { return ascii::lower(text); }

// Leading spaces and tabs are cut; trailing spaces, tabs and carriage returns are cut. An
// all-blank text gives an empty string.
std::string trim(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' not followed by two hex digits is kept literally. '+' becomes a space in paths too.
    if (text[i] == '%' && i + 2 < text.size() && ascii::is_hex_digit(text[i + 1]) &&
        ascii::is_hex_digit(text[i + 2])) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else if (text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

using platform::Clock;

// How long a connection may stay silent, or a send wait: the page's
// connections are short, and the host ends with the test.
constexpr auto kIdleLimit = std::chrono::minutes(5);

bool send_all(const platform::Socket& socket, const std::string& bytes) {
  // The deadline is fixed when the call starts, so it bounds the whole send, not each write.
  return platform::send_all(socket, bytes, Clock::now() + kIdleLimit);
}

// More bytes of the request; false when the peer closed or stayed silent.
bool receive_more(const platform::Socket& socket, std::string& data) {
  std::string piece = platform::receive_some(socket, 8192, Clock::now() + kIdleLimit);
  data += piece;
  return !piece.empty();
}

// Reads one request; false when the peer sent nothing usable.
bool read_request(const platform::Socket& socket, HttpRequest& request) {
  std::string data;
  std::size_t head_end;
  // The size check comes before each read, so the head may grow up to 8192 bytes past `kMaxHead`
  // before it is refused.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return false;
    if (!receive_more(socket, data)) return false;
  }
  std::string head = data.substr(0, head_end);
  // Body bytes that arrived with the head.
  std::string rest = data.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  auto second_space = request_line.find(' ', first_space + 1);
  // If there is no first space, `first_space + 1` wraps to 0 and the second search also fails, so
  // this one check covers both.
  if (first_space == std::string::npos || second_space == std::string::npos) return false;
  request.method = request_line.substr(0, first_space);
  request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
  auto question = request.target.find('?');
  // Only the path is decoded; `query_value` decodes the query pair by pair.
  request.path = percent_decode(request.target.substr(0, question));
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    std::string line = head.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    auto colon = line.find(':');
    // Lines without a colon are skipped. A repeated header keeps its last value.
    if (colon != std::string::npos) request.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  std::size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    try {
      // `stoul` stops at the first non-digit, so "12abc" gives 12. A text with no digits, or one
      // out of range, throws and the request is dropped.
      length = std::stoul(it->second);
    } catch (...) {
      return false;
    }
  }
  if (length > kMaxBody) return false;
  while (rest.size() < length)
    if (!receive_more(socket, rest)) return false;
  // Bytes past the declared length are dropped; each connection carries one request.
  request.body = rest.substr(0, length);
  return true;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::query_value(const std::string& name) const {
  std::size_t pos = 0;
  // The first pair whose decoded name matches wins, and a name without '=' gives an empty value.
  // For example, with query "a=1&b=x%20y", name "b" gives "x y".
  while (pos <= query.size()) {
    auto end = query.find('&', pos);
    std::string pair = query.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    auto eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == name)
      return eq == std::string::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return {};
}

bool StreamWriter::send(const std::string& bytes) {
  std::lock_guard<std::mutex> held(mutex_);
  // After one failed send, `open_` stays false. The mutex keeps frames from different threads from
  // interleaving.
  if (!open_) return false;
  open_ = send_all(socket_, bytes);
  return open_;
}

std::string reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    // Codes not listed get this generic phrase.
    default: return "Status";
  }
}

HttpServer::HttpServer(Handler handler, StreamHandler stream_handler, std::function<bool(const HttpRequest&)> is_stream)
    : handler_(std::move(handler)), stream_handler_(std::move(stream_handler)), is_stream_(std::move(is_stream)) {}

HttpServer::~HttpServer() { stop(); }

std::uint16_t HttpServer::start() {
  auto listener = platform::listen_on_loopback(64);
  // On failure no thread is started and 0 is returned.
  if (!listener) return 0;
  auto port = platform::local_port(*listener);
  if (!port) return 0;
  listener_ = std::move(*listener);
  running_ = true;
  acceptor_ = std::thread([this] { accept_loop(); });
  return *port;
}

void HttpServer::stop() {
  // `exchange` makes `stop` run only once, whether called directly or by the destructor.
  if (!running_.exchange(false)) return;
  stop_.wake();
  if (acceptor_.joinable()) acceptor_.join();
  listener_.close();
}

void HttpServer::accept_loop() {
  while (running_) {
    const auto waited = platform::wait_readable(listener_, Clock::now() + std::chrono::hours(1), &stop_);
    // The hour-long timeout only loops again. `Woken` means `stop` was called.
    if (waited == platform::WaitResult::Woken || waited == platform::WaitResult::Failed) break;
    if (waited != platform::WaitResult::Ready) continue;
    platform::Socket socket = platform::accept_connection(listener_);
    if (!socket.valid()) continue;
    // Connections end on their own; the host exits with the process.
    std::thread([this, socket = std::move(socket)]() mutable { serve(std::move(socket)); }).detach();
  }
}

void HttpServer::serve(platform::Socket socket) {
  HttpRequest request;
  if (read_request(socket, request)) {
    // The stream handler blocks until its stream ends, so the socket this writer refers to stays
    // in scope while it sends.
    if (is_stream_(request)) {
      stream_handler_(request, std::make_shared<StreamWriter>(socket));
    } else {
      HttpResponse response = handler_(request);
      std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason_phrase(response.status));
      for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
      // Content-Length is always added after the handler's headers, and each connection is closed
      // after one response.
      head += fmt::format("Content-Length: {}\r\nConnection: close\r\n\r\n", response.body.size());
      send_all(socket, head + response.body);
    }
  }
  // Runs after either path and after an unreadable request, signalling to the peer that no more
  // bytes come.
  platform::shutdown_sending(socket);
}

}  // namespace pelmora::test_host
