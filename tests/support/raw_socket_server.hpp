#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.hpp"

namespace pelmora::testing {

// A request as it arrived on the wire.
struct RawRequest {
  std::string head;    // request line and header lines, without the blank line
  std::string target;  // of the request line
  std::string body;    // as long as its Content-Length says
};

// A TCP server on 127.0.0.1 that hands each connection to a handler on its
// own thread, for what an HTTP server would not send: exact bytes, answers
// that stall half-way, a forward proxy's view of a request.
class RawSocketServer {
 public:
  class Connection {
   public:
    // Reads one request head and its Content-Length body; nullopt when the
    // peer closed first.
    std::optional<RawRequest> read_request();
    void send(std::string_view bytes);
    // Holds the connection open without answering until the server goes.
    void stall();

   private:
    friend class RawSocketServer;
    Connection(RawSocketServer& server, platform::Socket socket) : server_(server), socket_(std::move(socket)) {}
    RawSocketServer& server_;
    platform::Socket socket_;
    std::string buffered_;
  };
  using Handler = std::function<void(Connection&)>;

  explicit RawSocketServer(Handler handler);
  ~RawSocketServer();
  RawSocketServer(const RawSocketServer&) = delete;
  RawSocketServer& operator=(const RawSocketServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const;
  // Requests read so far through Connection::read_request.
  std::vector<RawRequest> requests() const;
  // Waits until `count` requests were read (or `timeout` passes).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void accept_loop();
  void record(const RawRequest& request);

  Handler handler_;
  platform::Socket listener_;
  std::uint16_t port_ = 0;
  platform::Waker waker_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<RawRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A whole HTTP/1.1 answer with Content-Length and "Connection: close".
std::string http_answer(int status, std::string_view body,
                        const std::vector<std::pair<std::string, std::string>>& headers = {});

// Connects to 127.0.0.1:port, sends `bytes` and reads until the peer closes
// (or `timeout` passes). Empty when no connection could be made.
std::string exchange_raw(std::uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whether something accepts connections on 127.0.0.1:port.
bool port_accepts(std::uint16_t port);

}  // namespace pelmora::testing
