/*
 * Builds the portable waits, reads and sends on top of three single calls that each backend
 * supplies: poll_once, receive_once and send_once. Every wait turns its deadline into a poll
 * timeout through milliseconds_until and polls again whenever a poll returns zero before the
 * deadline. When a waker is given, its descriptor is polled last, and it is checked before the
 * sockets, so a wake wins over readiness. Reads and sends first try the call that does not wait,
 * and they wait only when that call would block.
 */
#include "platform/socket.hpp"

#include <fmt/format.h>

// What every backend of the sockets shares: the waits, reads and sends made
// of the backend's single system calls.
namespace pelmora::platform {
namespace {

using socket_backend::Moved;
using socket_backend::PollEntry;

// The socket's entry is index 0 and the waker's, when present, is index 1, which is why the waker
// check reads entries[1].
WaitResult wait_for(const Socket& socket, bool read, Clock::time_point deadline, const Waker* waker) {
  std::vector<PollEntry> entries{{socket.native(), read, !read}};
  if (waker) entries.push_back({waker->native(), true, false});
  for (;;) {
    int count = socket_backend::poll_once(entries, socket_backend::milliseconds_until(deadline));
    if (count < 0) return WaitResult::Failed;
    if (waker && entries[1].ready) return WaitResult::Woken;
    if (count > 0) return WaitResult::Ready;
    // poll_once returns 0 both when its timeout ends and when an interruption cuts it short, so
    // only the clock decides between TimedOut and another poll with the time that is left.
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

}  // namespace

Result<std::vector<SocketAddress>> resolve_tcp(const std::string& host, std::uint16_t port) {
  std::vector<SocketAddress> addresses;
  // The bytes are copied while the callback runs, because the backend frees its resolver results
  // once the look-up returns.
  auto looked_up = socket_backend::look_up_tcp(host, port, [&](const void* address, std::size_t length) {
    auto* bytes = static_cast<const unsigned char*>(address);
    addresses.push_back(SocketAddress{std::vector<unsigned char>(bytes, bytes + length)});
  });
  if (!looked_up) return fail(fmt::format("failed to lookup address information: {}", looked_up.error()));
  return addresses;
}

// The self-check matters: without it, close() would drop the descriptor and release() would then
// hand back -1, losing the socket.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

// After this call the caller owns the descriptor and must close it; this object is left invalid.
NativeSocket Socket::release() {
  NativeSocket fd = fd_;
  fd_ = -1;
  return fd;
}

WaitResult wait_readable(const Socket& socket, Clock::time_point deadline, const Waker* waker) {
  return wait_for(socket, true, deadline, waker);
}

WaitResult wait_writable(const Socket& socket, Clock::time_point deadline) {
  return wait_for(socket, false, deadline, nullptr);
}

// The waker, when given, sits at index sockets.size(), so entries[i] lines up with sockets[i] for
// every socket.
WaitResult wait_any(std::vector<SocketInterest>& sockets, Clock::time_point deadline, const Waker* waker) {
  std::vector<PollEntry> entries;
  entries.reserve(sockets.size() + 1);
  for (auto& entry : sockets) {
    // Cleared first so that a timeout, wake or failure returns with no socket marked ready.
    entry.ready = false;
    entries.push_back({entry.socket->native(), entry.read, entry.write});
  }
  if (waker) entries.push_back({waker->native(), true, false});
  for (;;) {
    int count = socket_backend::poll_once(entries, socket_backend::milliseconds_until(deadline));
    if (count < 0) return WaitResult::Failed;
    if (waker && entries.back().ready) return WaitResult::Woken;
    if (count > 0) {
      for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = entries[i].ready;
      return WaitResult::Ready;
    }
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

// A Bytes result of 0 means the peer closed, and it is reported as Closed, as a failure is. With
// limit 4096 and 10 bytes waiting, bytes holds those 10 characters.
ReadNow receive_now(const Socket& socket, std::size_t limit) {
  ReadNow result;
  std::string buffer(limit, '\0');
  const Moved got = socket_backend::receive_once(socket, buffer.data(), limit);
  if (got.state == Moved::State::Bytes && got.count > 0) {
    buffer.resize(got.count);
    result.state = ReadNow::State::Data;
    result.bytes = std::move(buffer);
  } else {
    result.state = got.state == Moved::State::WouldWait ? ReadNow::State::Nothing : ReadNow::State::Closed;
  }
  return result;
}

std::optional<std::size_t> send_now(const Socket& socket, std::string_view bytes) {
  const Moved sent = socket_backend::send_once(socket, bytes);
  if (sent.state == Moved::State::Failed) return std::nullopt;
  return sent.count;
}

// The receive is tried before any wait, and the loop receives again after a Ready wait. An empty
// result with *timed_out false means the peer closed, the receive failed, or the wait failed.
std::string receive_some(const Socket& socket, std::size_t limit, Clock::time_point deadline, bool* timed_out) {
  if (timed_out) *timed_out = false;
  std::string buffer(limit, '\0');
  for (;;) {
    const Moved got = socket_backend::receive_once(socket, buffer.data(), limit);
    if (got.state == Moved::State::Bytes) {
      buffer.resize(got.count);
      return got.count > 0 ? buffer : std::string();
    }
    if (got.state == Moved::State::Failed) return {};
    auto waited = wait_readable(socket, deadline);
    if (waited != WaitResult::Ready) {
      if (timed_out) *timed_out = waited == WaitResult::TimedOut;
      return {};
    }
  }
}

// A partial send shrinks the view and is retried at once. A Bytes result of 0 or a failure ends
// the send with false, and the deadline limits only the waits for writability.
bool send_all(const Socket& socket, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const Moved sent = socket_backend::send_once(socket, bytes);
    if (sent.state == Moved::State::Bytes && sent.count > 0) {
      bytes.remove_prefix(sent.count);
      continue;
    }
    if (sent.state == Moved::State::WouldWait) {
      if (wait_writable(socket, deadline) != WaitResult::Ready) return false;
      continue;
    }
    return false;
  }
  return true;
}

// The drain stops at the peer's end of data, a receive failure, or linger running out. For
// example, with 200 ms the socket closes at most about 200 ms after shutdown.
void finish_and_close(Socket& socket, std::chrono::milliseconds linger) {
  if (!socket.valid()) return;
  shutdown_sending(socket);
  auto deadline = Clock::now() + linger;
  char sink[4096];
  while (wait_readable(socket, deadline) == WaitResult::Ready) {
    const Moved got = socket_backend::receive_once(socket, sink, sizeof sink);
    if (got.state == Moved::State::Failed || (got.state == Moved::State::Bytes && got.count == 0)) break;
  }
  socket.close();
}

std::string SocketAddress::text() const {
  const auto address = socket_backend::numeric_address(*this);
  return address.ipv6 ? fmt::format("[{}]:{}", address.host, address.port)
                      : fmt::format("{}:{}", address.host, address.port);
}

int socket_backend::milliseconds_until(Clock::time_point deadline) {
  // duration_cast truncates, so 2.7 ms left becomes 2 and is returned as 3. With under 1 ms left
  // the count is 0 and the call returns 0. The cap keeps the value within an int.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // Round up so that a wait does not end just short of its deadline.
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left) + 1;
}

}  // namespace pelmora::platform
