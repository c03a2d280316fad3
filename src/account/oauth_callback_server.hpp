#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/result.hpp"
#include "platform/socket.hpp"

namespace pelmora::account {

// The loopback HTTP server that receives the identity system's redirect
// after an OAuth login. One thread serves every connection at once (a
// browser opens idle connections ahead of the one it uses, and each of
// them must not hold up the callback): GET requests whose Host is its own
// address, 404 for every path but the callback's. A callback counts only
// with the state of the login attempt that started the server; any other is
// answered 400 and changes nothing. It ends after the first callback
// (closing its port), when its lifetime runs out, or when stopped.
class OAuthCallbackServer {
 public:
  struct Limits {
    std::chrono::milliseconds lifetime = std::chrono::minutes(10);
    // For each connection: for its request head to arrive and its answer
    // to leave.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(10);
    std::size_t max_head_bytes = 16 * 1024;
    // Connections held at once; when a new one comes, the oldest that is
    // still waiting for its request is dropped.
    std::size_t max_connections = 64;
  };
  // Called on the server thread for the callback, with the request target
  // as received; the page is answered after it returns.
  using OnCallback = std::function<void(const std::string& target, std::uint16_t port)>;

  // `state` is the attempt's (see is_oauth_state).
  static Result<std::unique_ptr<OAuthCallbackServer>> start(Limits limits, std::string state, OnCallback on_callback);

  ~OAuthCallbackServer();
  OAuthCallbackServer(const OAuthCallbackServer&) = delete;
  OAuthCallbackServer& operator=(const OAuthCallbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the server (if it still runs) and waits for its thread, which
  // never blocks on a connection.
  void stop();

 private:
  struct Connection;

  OAuthCallbackServer(std::uint16_t port, Limits limits, std::string state, OnCallback on_callback)
      : port_(port), limits_(limits), state_(std::move(state)), on_callback_(std::move(on_callback)) {}

  void serve(platform::Socket listener);
  // The answer to a complete request head; `callback` tells whether it was
  // the callback.
  std::string answer(const std::string& head, bool& callback);

  const std::uint16_t port_;
  const Limits limits_;
  const std::string state_;
  OnCallback on_callback_;
  platform::Waker waker_;
  std::thread thread_;
};

}  // namespace pelmora::account
