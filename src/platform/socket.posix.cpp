/*
 * Implements the socket backend on POSIX with poll, recv and send flagged MSG_DONTWAIT, and an
 * eventfd as the waker. It also provides the listener, accept, resolve and connect calls that the
 * shared half leaves to each system. Descriptors are created close-on-exec. Each failure is turned
 * into text from errno right after the failing call, before another call can overwrite it.
 */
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

using socket_backend::Moved;
using socket_backend::PollEntry;

// Descriptors fit an int; the interface holds them as wide as a SOCKET.
int fd_of(const Socket& socket) { return static_cast<int>(socket.native()); }

// Reads the current status flags and writes them back with O_NONBLOCK set or cleared, keeping the
// other flags.
void set_nonblocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

}  // namespace

// Resetting to -1 makes a second close, or the destructor after close(), do nothing.
void Socket::close() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  fd_ = -1;
}

// The eventfd counter starts at 0. When eventfd fails, fd_ stays -1.
Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
Waker::~Waker() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}
// Adding 1 to the counter makes it nonzero, which is what poll reports as readable. Repeated wakes
// add up in the counter.
void Waker::wake() {
  std::uint64_t one = 1;
  (void)!::write(static_cast<int>(fd_), &one, sizeof one);
}

// The pollfd array mirrors entries index for index. revents also carries POLLERR and POLLHUP
// without being asked, so an error or hang-up marks the entry ready.
int socket_backend::poll_once(std::vector<PollEntry>& entries, int timeout_ms) {
  std::vector<pollfd> fds;
  fds.reserve(entries.size());
  for (const auto& entry : entries)
    fds.push_back({static_cast<int>(entry.socket), static_cast<short>((entry.read ? POLLIN : 0) | (entry.write ? POLLOUT : 0)), 0});
  int count = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout_ms);
  // EINTR becomes 0 so that callers check the clock and poll again instead of failing.
  if (count < 0) return errno == EINTR ? 0 : -1;
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
  return count;
}

// MSG_DONTWAIT: neither call waits, also on a socket made elsewhere
// without O_NONBLOCK.
socket_backend::Moved socket_backend::receive_once(const Socket& socket, char* into, std::size_t limit) {
  // A call interrupted by a signal is simply repeated.
  for (;;) {
    ssize_t got = ::recv(fd_of(socket), into, limit, MSG_DONTWAIT);
    if (got >= 0) return {Moved::State::Bytes, static_cast<std::size_t>(got)};
    if (errno == EINTR) continue;
    return {errno == EAGAIN || errno == EWOULDBLOCK ? Moved::State::WouldWait : Moved::State::Failed};
  }
}

socket_backend::Moved socket_backend::send_once(const Socket& socket, std::string_view bytes) {
  for (;;) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the error then comes back
    // as Failed.
    ssize_t sent = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0) return {Moved::State::Bytes, static_cast<std::size_t>(sent)};
    if (errno == EINTR) continue;
    return {errno == EAGAIN || errno == EWOULDBLOCK ? Moved::State::WouldWait : Moved::State::Failed};
  }
}

// Only sending is ended; the socket can still read what the peer sends.
void shutdown_sending(const Socket& socket) { ::shutdown(fd_of(socket), SHUT_WR); }

// Port 0 lets the system choose, and local_port reads the choice back. On an early return the
// Socket destructor closes the descriptor.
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
  // Non-blocking so that accept_connection on an empty queue returns an invalid socket at once
  // instead of waiting.
  set_nonblocking(fd_of(socket), true);
  return socket;
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail(os_error_text(errno));
  // The port is stored in network byte order; ntohs turns it into the host's value.
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return fail("unsupported address family");
}

Socket accept_connection(const Socket& listener) {
  // accept4 makes the client close-on-exec and non-blocking in the same call. A -1 result gives an
  // invalid Socket.
  Socket client(::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return client;
}

socket_backend::NumericAddress socket_backend::numeric_address(const SocketAddress& address) {
  auto* base = reinterpret_cast<const sockaddr*>(address.storage.data());
  char host[INET6_ADDRSTRLEN] = {0};
  // Any family other than AF_INET6 is read as IPv4.
  if (base->sa_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.storage.data());
    ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return {host, ntohs(v6->sin6_port), true};
  }
  auto* v4 = reinterpret_cast<const sockaddr_in*>(address.storage.data());
  ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  return {host, ntohs(v4->sin_port), false};
}

Status socket_backend::look_up_tcp(const std::string& host, std::uint16_t port, const AddressSink& add) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The port goes to the resolver as a decimal service string; for example, 443 becomes "443".
  std::string service = std::to_string(port);
  int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // EAI_SYSTEM means the cause is in errno; other codes have their own text from gai_strerror.
  if (code != 0) return fail(code == EAI_SYSTEM ? os_error_text(errno) : std::string(::gai_strerror(code)));
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) add(entry->ai_addr, entry->ai_addrlen);
  ::freeaddrinfo(found);
  return {};
}

// The deadline is fixed before connecting. A return of 0 is an immediate success, and EINPROGRESS
// means the connection is still under way.
Result<Socket> connect_within(const SocketAddress& address, std::chrono::milliseconds timeout) {
  auto* base = reinterpret_cast<const sockaddr*>(address.storage.data());
  Socket socket(::socket(base->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return fail(os_error_text(errno));
  auto deadline = Clock::now() + timeout;
  if (::connect(fd_of(socket), base, static_cast<socklen_t>(address.storage.size())) == 0) return socket;
  if (errno != EINPROGRESS) return fail(os_error_text(errno));
  auto waited = wait_writable(socket, deadline);
  if (waited == WaitResult::TimedOut) return fail("connection timed out");
  // A Woken result cannot occur here because no waker is passed, so this covers a failed poll,
  // whose errno is reported.
  if (waited != WaitResult::Ready) return fail(os_error_text(errno));
  int error = 0;
  socklen_t length = sizeof error;
  // Becoming writable only ends the attempt; SO_ERROR tells whether it succeeded, for example
  // ECONNREFUSED when it was refused.
  if (::getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(os_error_text(errno));
  if (error != 0) return fail(os_error_text(error));
  return socket;
}

}  // namespace pelmora::platform
