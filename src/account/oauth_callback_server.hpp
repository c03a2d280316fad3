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
// after an OAuth login. It serves one request at a time on its own thread:
// GET requests whose Host is its own address, 404 for every target but the
// callback, and it ends after the first callback (closing its port), when
// its lifetime runs out, or when stopped.
class OAuthCallbackServer {
 public:
  struct Limits {
    std::chrono::milliseconds lifetime = std::chrono::minutes(10);
    // For one request's head to arrive and its answer to leave.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(10);
    std::size_t max_head_bytes = 16 * 1024;
  };
  // Called on the server thread for the callback, with the request target
  // as received; the page is answered after it returns.
  using OnCallback = std::function<void(const std::string& target, std::uint16_t port)>;

  static Result<std::unique_ptr<OAuthCallbackServer>> start(Limits limits, OnCallback on_callback);

  ~OAuthCallbackServer();
  OAuthCallbackServer(const OAuthCallbackServer&) = delete;
  OAuthCallbackServer& operator=(const OAuthCallbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Ends the server (if it still runs) and waits for its thread.
  void stop();

 private:
  OAuthCallbackServer(std::uint16_t port, Limits limits, OnCallback on_callback)
      : port_(port), limits_(limits), on_callback_(std::move(on_callback)) {}

  void serve(platform::Socket listener);
  // True when the request was the callback.
  bool answer(platform::Socket& client);

  const std::uint16_t port_;
  const Limits limits_;
  OnCallback on_callback_;
  platform::Waker waker_;
  std::thread thread_;
};

}  // namespace pelmora::account
