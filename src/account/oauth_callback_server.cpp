/*
 * Runs a single-threaded, non-blocking loopback HTTP server that waits for one OAuth redirect.
 * start checks the attempt's state, binds a listener and hands it to serve on a new thread. serve
 * watches the listener and every connection with wait_any and moves each connection through
 * Reading, Answering and Closing against its own deadline. A complete request head goes to answer,
 * which checks method, Host, path and state, then calls the callback before the success page is
 * sent. After the first callback the listener closes; stop or the destructor wakes the loop
 * through the waker and joins the thread.
 */
#include "account/oauth_callback_server.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "account/callback_page.hpp"
#include "account/oauth_query.hpp"

namespace pelmora::account {
namespace {

using platform::Clock;

// Compared with the target's part before any "?", so only this exact path is the callback.
constexpr std::string_view callback_path = "/oauth_callback";

// What parse_head keeps of a head; well_formed is set only when the request line has a target and
// an HTTP version and exactly one Host field appears.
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

RequestHead parse_head(std::string_view head) {
  RequestHead request;
  auto line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  auto first_space = line.find(' ');
  auto last_space = line.rfind(' ');
  // The target is everything between the first and last space, so a line with a single space has
  // no version and fails.
  if (first_space == std::string_view::npos || last_space == first_space) return request;
  request.method = std::string(line.substr(0, first_space));
  request.target = std::string(line.substr(first_space + 1, last_space - first_space - 1));
  if (request.target.empty() || line.substr(last_space + 1).substr(0, 5) != "HTTP/") return request;
  int hosts = 0;
  // Without a CRLF the head is only the request line, so there are no fields and hosts stays 0.
  std::string_view rest = line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 2);
    auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii::iequals(field.substr(0, colon), "host")) {
      ++hosts;
      // Spaces and tabs around the value are trimmed; with repeated Host fields the last value is
      // kept, but hosts then exceeds 1.
      request.host = std::string(trim(field.substr(colon + 1)));
    }
  }
  request.well_formed = hosts == 1;
  return request;
}

// Every answer closes the connection and forbids caching and type sniffing; extra_headers, when
// given, must end in CRLF.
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

// One accepted connection: it reads its request head, sends its answer,
// then waits briefly for the peer to close so that closing does not reset
// the connection under the answer.
struct OAuthCallbackServer::Connection {
  enum class Stage { Reading, Answering, Closing };

  platform::Socket socket;
  Stage stage = Stage::Reading;
  // Set to request_timeout at acceptance and to kLinger on entering Closing; the loop drops the
  // connection once the deadline passes.
  Clock::time_point deadline;
  std::string head;
  std::string reply;
  // Bytes of reply the socket has already taken; each write resumes from here.
  std::size_t sent = 0;
  std::uint64_t order = 0;  // of acceptance
};

namespace {

constexpr auto kLinger = std::chrono::milliseconds(200);
constexpr int kBacklog = 128;
constexpr std::size_t kReadChunk = 4096;

}  // namespace

// Validation and listener setup happen before the thread exists, so every failure is returned to
// the caller with no thread running.
Result<std::unique_ptr<OAuthCallbackServer>> OAuthCallbackServer::start(Limits limits, std::string state,
                                                                        OnCallback on_callback) {
  if (!is_oauth_state(state)) return fail("无法启动登录回调服务: 登录状态无效");
  auto listener = platform::listen_on_loopback(kBacklog);
  if (!listener) return std::move(listener).take_error();
  auto port = platform::local_port(*listener);
  if (!port) return std::move(port).take_error();
  std::unique_ptr<OAuthCallbackServer> server(
      new OAuthCallbackServer(*port, limits, std::move(state), std::move(on_callback)));
  // The waker is the loop's only way to learn of stop, so a server without one is refused.
  if (server->waker_.native() < 0) return fail("cannot create the server's wake-up channel");
  // The thread uses a raw pointer; the destructor calls stop, which joins the thread, so the
  // thread ends before the object does.
  server->thread_ = std::thread([raw = server.get(), socket = std::move(*listener)]() mutable {
    raw->serve(std::move(socket));
  });
  return server;
}

OAuthCallbackServer::~OAuthCallbackServer() { stop(); }

void OAuthCallbackServer::stop() {
  // A thread never started or already joined leaves nothing to do, so stop may be called
  // repeatedly.
  if (!thread_.joinable()) return;
  waker_.wake();
  thread_.join();
}

void OAuthCallbackServer::serve(platform::Socket listener) {
  using Stage = Connection::Stage;
  const auto end_of_life = Clock::now() + limits_.lifetime;
  // A max_connections of 0 is treated as 1, so make_room can always free a slot.
  const std::size_t capacity = limits_.max_connections > 0 ? limits_.max_connections : 1;
  std::vector<Connection> connections;
  std::uint64_t accepted = 0;
  bool answered_callback = false;

  // Runs before each new connection is added. Pass 0 picks the oldest Reading connection with an
  // empty head, pass 1 the oldest Reading one. If none is Reading, the oldest overall goes.
  // Example: order 3 (part of a head), order 5 (nothing yet) and order 7 (Answering): order 5 is
  // dropped.
  auto make_room = [&] {
    if (connections.size() < capacity) return;
    // The oldest connection that has not finished its request goes first,
    // one that has sent nothing at all before one that is part-way.
    auto victim = connections.end();
    for (int pass = 0; pass < 2 && victim == connections.end(); ++pass)
      for (auto it = connections.begin(); it != connections.end(); ++it)
        if (it->stage == Stage::Reading && (pass == 1 || it->head.empty()) &&
            (victim == connections.end() || it->order < victim->order))
          victim = it;
    if (victim == connections.end())
      victim = std::min_element(connections.begin(), connections.end(),
                                [](const Connection& a, const Connection& b) { return a.order < b.order; });
    connections.erase(victim);
  };

  auto start_answer = [&](Connection& connection, std::string reply) {
    connection.reply = std::move(reply);
    connection.sent = 0;
    connection.stage = Stage::Answering;
  };

  // Reads what arrived; true while the connection stays.
  auto read_from = [&](Connection& connection) {
    for (;;) {
      auto got = platform::receive_now(connection.socket, kReadChunk);
      // read_from runs only in Reading or Closing, so a closed peer ends the connection there.
      if (got.state == platform::ReadNow::State::Closed) return connection.stage == Stage::Answering;
      if (got.state == platform::ReadNow::State::Nothing) return true;
      if (connection.stage == Stage::Closing) continue;  // read away what the peer still sends
      // Searching resumes 3 bytes before the old end, so a CRLFCRLF split across two reads is
      // still found; a 10-byte head resumes at index 7.
      std::size_t searched_from = connection.head.size() >= 3 ? connection.head.size() - 3 : 0;
      connection.head += got.bytes;
      std::size_t end = connection.head.find("\r\n\r\n", searched_from);
      // The blank line must begin within max_head_bytes; the head is cut before it, so any bytes
      // after it are discarded.
      if (end != std::string::npos && end <= limits_.max_head_bytes) {
        connection.head.resize(end);
        bool callback = false;
        std::string reply = answer(connection.head, callback);
        start_answer(connection, std::move(reply));
        if (callback) answered_callback = true;
        return true;
      }
      // A head that grows past the limit without a usable end gets 431, and reading stops.
      if (connection.head.size() > limits_.max_head_bytes) {
        start_answer(connection,
                     plain(431, "Request Header Fields Too Large", "Request Header Fields Too Large"));
        return true;
      }
    }
  };

  // Sends what the socket takes; true while the connection stays.
  auto write_to = [&](Connection& connection) {
    // send_now takes what the socket accepts now; any rest waits for the next writable wake-up.
    auto sent = platform::send_now(connection.socket, std::string_view(connection.reply).substr(connection.sent));
    if (!sent) return false;
    connection.sent += *sent;
    if (connection.sent < connection.reply.size()) return true;
    // Only the sending side is shut, so the peer sees the end of the answer while its last bytes
    // are still drained.
    platform::shutdown_sending(connection.socket);
    connection.stage = Stage::Closing;
    connection.deadline = Clock::now() + kLinger;
    return true;
  };

  for (;;) {
    if (answered_callback && listener.valid()) {
      // One server serves one callback: the port closes at once, and the
      // connections that have not sent their request go with it.
      listener.close();
      std::erase_if(connections, [](const Connection& c) { return c.stage == Stage::Reading; });
    }
    // Once the listener is closed, the thread ends as soon as the last connection is gone.
    if (!listener.valid() && connections.empty()) return;

    std::vector<platform::SocketInterest> interests;
    interests.reserve(connections.size() + 1);
    Clock::time_point wake_at = end_of_life;
    for (auto& connection : connections) {
      // Reading and Closing connections wait to read and Answering ones wait to write.
      // interests[i] belongs to connections[i], and the listener, while open, comes last.
      interests.push_back({&connection.socket, connection.stage != Stage::Answering,
                           connection.stage == Stage::Answering});
      wake_at = std::min(wake_at, connection.deadline);
    }
    if (listener.valid()) interests.push_back({&listener, true, false});

    auto waited = platform::wait_any(interests, wake_at, &waker_);
    // A wake from stop or a failed wait ends the thread immediately.
    if (waited == platform::WaitResult::Woken || waited == platform::WaitResult::Failed) return;
    const auto now = Clock::now();
    if (now >= end_of_life) return;

    // Work on the connections that are ready; the ones whose time is up go.
    std::vector<bool> keep(connections.size(), true);
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = connections[i];
      // Readiness counts only when the wait returned Ready; on a timeout only the deadline check
      // runs.
      if (waited == platform::WaitResult::Ready && interests[i].ready) {
        if (connection.stage != Stage::Answering) keep[i] = read_from(connection);
        // A fresh answer goes out without another wait.
        if (keep[i] && connection.stage == Stage::Answering) keep[i] = write_to(connection);
      }
      // A deadline that has passed drops the connection even if it just did work in this round.
      if (keep[i] && now >= connection.deadline) keep[i] = false;
    }
    // index walks keep alongside the connections as erase_if tests them in order.
    std::size_t index = 0;
    std::erase_if(connections, [&](const Connection&) { return !keep[index++]; });

    // interests.back() is the listener because it was pushed last; no connection is accepted once
    // a callback has been answered.
    if (listener.valid() && waited == platform::WaitResult::Ready && interests.back().ready && !answered_callback) {
      for (;;) {
        platform::Socket client = platform::accept_connection(listener);
        if (!client.valid()) break;
        // Room is made before push_back, so the vector never holds more than capacity.
        make_room();
        Connection connection;
        connection.socket = std::move(client);
        // The deadline is not reset on entering Answering, so request_timeout covers both the head
        // arriving and the answer leaving.
        connection.deadline = Clock::now() + limits_.request_timeout;
        connection.order = accepted++;
        connections.push_back(std::move(connection));
      }
    }
  }
}

// Checks run in order: malformed head 400, non-GET 405, wrong Host 403, other path 404, then a
// wrong state 400. Example: Host "localhost:5000" gets 403 even on the right port.
std::string OAuthCallbackServer::answer(const std::string& head, bool& callback) {
  RequestHead request = parse_head(head);
  callback = false;
  if (!request.well_formed) return plain(400, "Bad Request", "Bad Request");
  if (request.method != "GET") return plain(405, "Method Not Allowed", "Method Not Allowed", "Allow: GET\r\n");
  if (request.host != fmt::format("127.0.0.1:{}", port_)) return plain(403, "Forbidden", "Forbidden");
  const std::string_view target(request.target);
  if (target.substr(0, target.find('?')) != callback_path) return plain(404, "Not Found", "Not Found");
  // Any local process can reach this port: a code counts only when it comes
  // back with the state this attempt sent.
  if (!same_oauth_state(oauth_query_value(target, "state"), state_)) return plain(400, "Bad Request", "Bad Request");
  // The callback runs on this thread before the page is built, so the loop waits for it to return.
  callback = true;
  on_callback_(request.target, port_);
  return response(200, "OK", "text/html; charset=utf-8", oauth_callback_page(),
                  "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; "
                  "script-src 'unsafe-inline'; img-src data:\r\nReferrer-Policy: no-referrer\r\n");
}

}  // namespace pelmora::account
