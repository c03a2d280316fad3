#include "platform/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/os_error.hpp"

namespace pelmora::platform {
namespace {

// Descriptors fit an int; the interface holds them as wide as a SOCKET.
int fd_of(const Socket& socket) { return static_cast<int>(socket.native()); }


int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // Round up so that a wait does not end just short of its deadline.
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left) + 1;
}

WaitResult wait_for(int fd, short events, Clock::time_point deadline, const Waker* waker) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {waker ? static_cast<int>(waker->native()) : -1, POLLIN, 0}};
    int count = ::poll(fds, waker ? 2 : 1, milliseconds_until(deadline));
    if (count < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (waker && fds[1].revents != 0) return WaitResult::Woken;
    if (count > 0) return WaitResult::Ready;
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

void set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

NativeSocket Socket::release() {
  NativeSocket fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::close() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  fd_ = -1;
}

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
Waker::~Waker() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}
void Waker::wake() {
  std::uint64_t one = 1;
  (void)!::write(static_cast<int>(fd_), &one, sizeof one);
}

WaitResult wait_readable(const Socket& socket, Clock::time_point deadline, const Waker* waker) {
  return wait_for(fd_of(socket), POLLIN, deadline, waker);
}

WaitResult wait_writable(const Socket& socket, Clock::time_point deadline) {
  return wait_for(fd_of(socket), POLLOUT, deadline, nullptr);
}

WaitResult wait_any(std::vector<SocketInterest>& sockets, Clock::time_point deadline, const Waker* waker) {
  std::vector<pollfd> fds;
  fds.reserve(sockets.size() + 1);
  for (auto& entry : sockets) {
    entry.ready = false;
    short events = static_cast<short>((entry.read ? POLLIN : 0) | (entry.write ? POLLOUT : 0));
    fds.push_back({fd_of(*entry.socket), events, 0});
  }
  if (waker) fds.push_back({static_cast<int>(waker->native()), POLLIN, 0});
  for (;;) {
    int count = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), milliseconds_until(deadline));
    if (count < 0) {
      if (errno == EINTR) continue;
      return WaitResult::Failed;
    }
    if (waker && fds.back().revents != 0) return WaitResult::Woken;
    if (count > 0) {
      for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = fds[i].revents != 0;
      return WaitResult::Ready;
    }
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

ReadNow receive_now(const Socket& socket, std::size_t limit) {
  ReadNow result;
  std::string buffer(limit, '\0');
  for (;;) {
    ssize_t got = ::recv(fd_of(socket), buffer.data(), limit, MSG_DONTWAIT);
    if (got > 0) {
      buffer.resize(static_cast<std::size_t>(got));
      result.state = ReadNow::State::Data;
      result.bytes = std::move(buffer);
      return result;
    }
    if (got < 0 && errno == EINTR) continue;
    result.state = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadNow::State::Nothing : ReadNow::State::Closed;
    return result;
  }
}

std::optional<std::size_t> send_now(const Socket& socket, std::string_view bytes) {
  for (;;) {
    ssize_t sent = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return static_cast<std::size_t>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return std::nullopt;
  }
}

void shutdown_sending(const Socket& socket) { ::shutdown(fd_of(socket), SHUT_WR); }

Result<Socket> listen_on_loopback(int backlog) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return fail(os_error_text(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd_of(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(os_error_text(errno));
  if (::listen(fd_of(socket), backlog) != 0) return fail(os_error_text(errno));
  set_nonblocking(fd_of(socket), true);
  return socket;
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail(os_error_text(errno));
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return fail("unsupported address family");
}

Socket accept_connection(const Socket& listener) {
  Socket client(::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return client;
}

std::string receive_some(const Socket& socket, std::size_t limit, Clock::time_point deadline, bool* timed_out) {
  if (timed_out) *timed_out = false;
  std::string buffer(limit, '\0');
  for (;;) {
    ssize_t got = ::recv(fd_of(socket), buffer.data(), limit, 0);
    if (got > 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (got == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return {};
    auto waited = wait_readable(socket, deadline);
    if (waited != WaitResult::Ready) {
      if (timed_out) *timed_out = waited == WaitResult::TimedOut;
      return {};
    }
  }
}

bool send_all(const Socket& socket, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_writable(socket, deadline) != WaitResult::Ready) return false;
      continue;
    }
    return false;
  }
  return true;
}

void finish_and_close(Socket& socket, std::chrono::milliseconds linger) {
  if (!socket.valid()) return;
  ::shutdown(fd_of(socket), SHUT_WR);
  auto deadline = Clock::now() + linger;
  char sink[4096];
  while (wait_readable(socket, deadline) == WaitResult::Ready) {
    ssize_t got = ::recv(fd_of(socket), sink, sizeof sink, 0);
    if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) break;
  }
  socket.close();
}

std::string SocketAddress::text() const {
  auto* base = reinterpret_cast<const sockaddr*>(storage.data());
  char host[INET6_ADDRSTRLEN] = {0};
  if (base->sa_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(storage.data());
    ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(v6->sin6_port));
  }
  auto* v4 = reinterpret_cast<const sockaddr_in*>(storage.data());
  ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  return fmt::format("{}:{}", host, ntohs(v4->sin_port));
}

Result<std::vector<SocketAddress>> resolve_tcp(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (code != 0) {
    std::string text = code == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(code));
    return fail(fmt::format("failed to lookup address information: {}", text));
  }
  std::vector<SocketAddress> addresses;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
    addresses.push_back(SocketAddress{std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
  }
  ::freeaddrinfo(found);
  return addresses;
}

Result<Socket> connect_within(const SocketAddress& address, std::chrono::milliseconds timeout) {
  auto* base = reinterpret_cast<const sockaddr*>(address.storage.data());
  Socket socket(::socket(base->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return fail(os_error_text(errno));
  auto deadline = Clock::now() + timeout;
  if (::connect(fd_of(socket), base, static_cast<socklen_t>(address.storage.size())) == 0) return socket;
  if (errno != EINPROGRESS) return fail(os_error_text(errno));
  auto waited = wait_writable(socket, deadline);
  if (waited == WaitResult::TimedOut) return fail("connection timed out");
  if (waited != WaitResult::Ready) return fail(os_error_text(errno));
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(os_error_text(errno));
  if (error != 0) return fail(os_error_text(error));
  return socket;
}

}  // namespace pelmora::platform
