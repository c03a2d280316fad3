#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// One socket of a wait on several: what to wait for, and after the wait
// whether it happened (an error or a hang-up counts as ready, so that the
// next read or send finds it).
struct SocketInterest {
  const Socket* socket = nullptr;
  bool read = false;
  bool write = false;
  bool ready = false;
};

// Waits until one of `sockets` is ready, `deadline` passes, or `waker`
// (optional) is woken.
WaitResult wait_any(std::vector<SocketInterest>& sockets, Clock::time_point deadline, const Waker* waker = nullptr);

// A read that does not wait.
struct ReadNow {
  enum class State { Data, Nothing, Closed };
  State state = State::Nothing;
  std::string bytes;
};
ReadNow receive_now(const Socket& socket, std::size_t limit);

// Sends what the socket takes now; the number of bytes taken (0 when it
// would wait), or nullopt when the connection failed.
std::optional<std::size_t> send_now(const Socket& socket, std::string_view bytes);

// Ends our direction of a connection; the peer reads the end of the data.
void shutdown_sending(const Socket& socket);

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

// What each backend (socket.<system>.cpp) gives the shared half in
// socket.cpp, and what that half gives the backends; not for callers.
namespace socket_backend {

// One socket of a system poll: what to wait for, and afterwards whether
// anything happened on it.
struct PollEntry {
  NativeSocket socket = -1;
  bool read = false;
  bool write = false;
  bool ready = false;
};

// One wait of the system on `entries` for at most `timeout_ms`: the number
// of entries that are ready, 0 when an interruption ended it early, or -1
// when it failed.
int poll_once(std::vector<PollEntry>& entries, int timeout_ms);

// What one receive or send that does not wait did: `count` bytes moved (on
// a receive, 0 means the peer closed), nothing because it would wait, or a
// failed connection. An interrupted call is repeated.
struct Moved {
  enum class State { Bytes, WouldWait, Failed };
  State state = State::Failed;
  std::size_t count = 0;
};
Moved receive_once(const Socket& socket, char* into, std::size_t limit);
Moved send_once(const Socket& socket, std::string_view bytes);

// The numeric host of an address ("127.0.0.1", "::1") and its port.
struct NumericAddress {
  std::string host;
  std::uint16_t port = 0;
  bool ipv6 = false;
};
NumericAddress numeric_address(const SocketAddress& address);

// The system's look-up of host:port for stream sockets: each address found
// goes to `add` as the system's address bytes. The error is the system's
// description.
using AddressSink = std::function<void(const void* address, std::size_t length)>;
Status look_up_tcp(const std::string& host, std::uint16_t port, const AddressSink& add);

// The wait, in milliseconds rounded up, until `deadline`; 0 once it has
// passed.
int milliseconds_until(Clock::time_point deadline);

}  // namespace socket_backend

}  // namespace pelmora::platform
