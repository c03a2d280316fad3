#include "platform/socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

// Winsock is started once, on first use, and left running.
void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET as_socket(NativeSocket fd) { return static_cast<SOCKET>(fd); }
NativeSocket as_native(SOCKET socket) {
  return socket == INVALID_SOCKET ? NativeSocket{-1} : static_cast<NativeSocket>(socket);
}

std::string system_error(int code) { return win32::error_text(static_cast<std::uint32_t>(code)); }
std::string last_socket_error() { return system_error(::WSAGetLastError()); }

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left) + 1;
}

WaitResult wait_for(NativeSocket fd, short events, Clock::time_point deadline, const Waker* waker) {
  for (;;) {
    WSAPOLLFD fds[2] = {{as_socket(fd), events, 0}, {waker ? as_socket(waker->native()) : INVALID_SOCKET, POLLRDNORM, 0}};
    int count = ::WSAPoll(fds, waker ? 2 : 1, milliseconds_until(deadline));
    if (count == SOCKET_ERROR) return WaitResult::Failed;
    if (waker && fds[1].revents != 0) return WaitResult::Woken;
    if (count > 0) return WaitResult::Ready;
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

void set_nonblocking(NativeSocket fd, bool on) {
  u_long mode = on ? 1 : 0;
  ::ioctlsocket(as_socket(fd), FIONBIO, &mode);
}

// A socket that no child process inherits.
SOCKET new_socket(int family, int type, int protocol) {
  start_winsock();
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool would_block(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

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
  if (fd_ >= 0) ::closesocket(as_socket(fd_));
  fd_ = -1;
}

// A UDP socket on the loopback that sends itself one datagram to wake: it
// stays readable from then on, as the waiters expect.
Waker::Waker() {
  SOCKET s = new_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::closesocket(s);
    return;
  }
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  fd_ = as_native(s);
}

Waker::~Waker() {
  if (fd_ >= 0) ::closesocket(as_socket(fd_));
}

void Waker::wake() {
  if (fd_ < 0) return;
  char one = 1;
  ::send(as_socket(fd_), &one, 1, 0);
}

WaitResult wait_readable(const Socket& socket, Clock::time_point deadline, const Waker* waker) {
  return wait_for(socket.native(), POLLRDNORM, deadline, waker);
}

WaitResult wait_writable(const Socket& socket, Clock::time_point deadline) {
  return wait_for(socket.native(), POLLWRNORM, deadline, nullptr);
}

WaitResult wait_any(std::vector<SocketInterest>& sockets, Clock::time_point deadline, const Waker* waker) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(sockets.size() + 1);
  for (auto& entry : sockets) {
    entry.ready = false;
    short events = static_cast<short>((entry.read ? POLLRDNORM : 0) | (entry.write ? POLLWRNORM : 0));
    fds.push_back({as_socket(entry.socket->native()), events, 0});
  }
  if (waker) fds.push_back({as_socket(waker->native()), POLLRDNORM, 0});
  for (;;) {
    int count = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), milliseconds_until(deadline));
    if (count == SOCKET_ERROR) return WaitResult::Failed;
    if (waker && fds.back().revents != 0) return WaitResult::Woken;
    if (count > 0) {
      for (std::size_t i = 0; i < sockets.size(); ++i) sockets[i].ready = fds[i].revents != 0;
      return WaitResult::Ready;
    }
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

// The sockets are non-blocking from their start, so a plain receive or send
// does not wait.
ReadNow receive_now(const Socket& socket, std::size_t limit) {
  ReadNow result;
  std::string buffer(limit, '\0');
  int got = ::recv(as_socket(socket.native()), buffer.data(), static_cast<int>(std::min<std::size_t>(limit, 1u << 30)), 0);
  if (got > 0) {
    buffer.resize(static_cast<std::size_t>(got));
    result.state = ReadNow::State::Data;
    result.bytes = std::move(buffer);
  } else if (got == 0 || !would_block(::WSAGetLastError())) {
    result.state = ReadNow::State::Closed;
  }
  return result;
}

std::optional<std::size_t> send_now(const Socket& socket, std::string_view bytes) {
  int sent = ::send(as_socket(socket.native()), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30)), 0);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  if (would_block(::WSAGetLastError())) return std::size_t{0};
  return std::nullopt;
}

void shutdown_sending(const Socket& socket) { ::shutdown(as_socket(socket.native()), SD_SEND); }

Result<Socket> listen_on_loopback(int backlog) {
  Socket socket(as_native(new_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!socket.valid()) return fail(last_socket_error());
  // Nobody else may bind the same port while we hold it.
  BOOL exclusive = TRUE;
  ::setsockopt(as_socket(socket.native()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(as_socket(socket.native()), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(last_socket_error());
  if (::listen(as_socket(socket.native()), backlog) != 0) return fail(last_socket_error());
  set_nonblocking(socket.native(), true);
  return socket;
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_storage address{};
  int length = sizeof address;
  if (::getsockname(as_socket(socket.native()), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail(last_socket_error());
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return fail("unsupported address family");
}

Socket accept_connection(const Socket& listener) {
  SOCKET client = ::accept(as_socket(listener.native()), nullptr, nullptr);
  if (client == INVALID_SOCKET) return Socket();
  // An accepted socket takes its listener's settings; make sure of both.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
  Socket socket(as_native(client));
  set_nonblocking(socket.native(), true);
  return socket;
}

std::string receive_some(const Socket& socket, std::size_t limit, Clock::time_point deadline, bool* timed_out) {
  if (timed_out) *timed_out = false;
  std::string buffer(limit, '\0');
  for (;;) {
    int got = ::recv(as_socket(socket.native()), buffer.data(), static_cast<int>(limit), 0);
    if (got > 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (got == 0) return {};
    if (!would_block(::WSAGetLastError())) return {};
    auto waited = wait_readable(socket, deadline);
    if (waited != WaitResult::Ready) {
      if (timed_out) *timed_out = waited == WaitResult::TimedOut;
      return {};
    }
  }
}

bool send_all(const Socket& socket, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30));
    int sent = ::send(as_socket(socket.native()), bytes.data(), chunk, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent == SOCKET_ERROR && would_block(::WSAGetLastError())) {
      if (wait_writable(socket, deadline) != WaitResult::Ready) return false;
      continue;
    }
    return false;
  }
  return true;
}

void finish_and_close(Socket& socket, std::chrono::milliseconds linger) {
  if (!socket.valid()) return;
  ::shutdown(as_socket(socket.native()), SD_SEND);
  auto deadline = Clock::now() + linger;
  char sink[4096];
  while (wait_readable(socket, deadline) == WaitResult::Ready) {
    int got = ::recv(as_socket(socket.native()), sink, sizeof sink, 0);
    if (got == 0 || (got < 0 && !would_block(::WSAGetLastError()))) break;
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
  start_winsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::wstring wide_host = win32::widen(host);
  const std::wstring service = std::to_wstring(port);
  int code = ::GetAddrInfoW(wide_host.c_str(), service.c_str(), &hints, &found);
  if (code != 0) return fail(fmt::format("failed to lookup address information: {}", system_error(code)));
  std::vector<SocketAddress> addresses;
  for (ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
    auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
    addresses.push_back(SocketAddress{std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
  }
  ::FreeAddrInfoW(found);
  return addresses;
}

Result<Socket> connect_within(const SocketAddress& address, std::chrono::milliseconds timeout) {
  auto* base = reinterpret_cast<const sockaddr*>(address.storage.data());
  Socket socket(as_native(new_socket(base->sa_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!socket.valid()) return fail(last_socket_error());
  set_nonblocking(socket.native(), true);
  auto deadline = Clock::now() + timeout;
  if (::connect(as_socket(socket.native()), base, static_cast<int>(address.storage.size())) == 0) return socket;
  if (!would_block(::WSAGetLastError())) return fail(last_socket_error());
  // A refused connection shows as an error event, not as writable.
  for (;;) {
    WSAPOLLFD fd{as_socket(socket.native()), POLLWRNORM, 0};
    int count = ::WSAPoll(&fd, 1, milliseconds_until(deadline));
    if (count == SOCKET_ERROR) return fail(last_socket_error());
    if (count == 0) {
      if (Clock::now() >= deadline) return fail("connection timed out");
      continue;
    }
    break;
  }
  int error = 0;
  int length = sizeof error;
  if (::getsockopt(as_socket(socket.native()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
    return fail(last_socket_error());
  if (error != 0) return fail(system_error(error));
  return socket;
}

}  // namespace pelmora::platform
