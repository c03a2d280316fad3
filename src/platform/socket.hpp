#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

// Plain TCP sockets for the launcher's own small servers and probes.
namespace pelmora::platform {

using Clock = std::chrono::steady_clock;

// A descriptor here, a SOCKET on Windows; negative when there is none.
using NativeSocket = std::intptr_t;

// An open socket; closed when the object goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool valid() const { return fd_ >= 0; }
  NativeSocket native() const { return fd_; }
  NativeSocket release();
  void close();

 private:
  NativeSocket fd_ = -1;
};

// Wakes a thread that waits on a socket, from any other thread.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void wake();
  // What a waiter watches: readable once woken.
  NativeSocket native() const { return fd_; }

 private:
  NativeSocket fd_ = -1;
};

enum class WaitResult { Ready, TimedOut, Woken, Failed };

// Waits until `socket` is readable (or writable), `deadline` passes, or
// `waker` (optional) is woken.
WaitResult wait_readable(const Socket& socket, Clock::time_point deadline, const Waker* waker = nullptr);
WaitResult wait_writable(const Socket& socket, Clock::time_point deadline);

// A TCP socket listening on 127.0.0.1 at a port the system picks.
Result<Socket> listen_on_loopback(int backlog = 16);
Result<std::uint16_t> local_port(const Socket& socket);

// The next connection of a listening socket; an invalid socket when none
// is waiting.
Socket accept_connection(const Socket& listener);

// Reads what has arrived (at most `limit` bytes), waiting until
// `deadline`. An empty text means the peer closed or the time ran out;
// `timed_out` tells which.
std::string receive_some(const Socket& socket, std::size_t limit, Clock::time_point deadline, bool* timed_out = nullptr);

// Sends all of `bytes` before `deadline`; false when it could not.
bool send_all(const Socket& socket, std::string_view bytes, Clock::time_point deadline);

// Ends our direction and reads away what the peer still sends, briefly,
// so that closing does not reset the connection under the answer.
void finish_and_close(Socket& socket, std::chrono::milliseconds linger);

struct SocketAddress {
  std::vector<unsigned char> storage;  // a sockaddr of its family
  // "ip:port", an IPv6 address in brackets.
  std::string text() const;
};

// Resolves with the system resolver (blocking), in the resolver's order.
Result<std::vector<SocketAddress>> resolve_tcp(const std::string& host, std::uint16_t port);

// Connects within `timeout`; the error is the system's description.
Result<Socket> connect_within(const SocketAddress& address, std::chrono::milliseconds timeout);

}  // namespace pelmora::platform
