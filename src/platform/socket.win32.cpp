/*
 * Implements the socket backend with Winsock. Winsock is started lazily, and every new socket is
 * made non-inheritable and then switched to non-blocking. The waker is a loopback UDP socket
 * connected to itself, which a wake makes readable by sending it one datagram. Waits use WSAPoll,
 * and errors come from WSAGetLastError or the returned code, converted into text by
 * win32::error_text.
 */
#include "platform/socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <mutex>

#include <fmt/format.h>

#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

using socket_backend::Moved;
using socket_backend::PollEntry;

// Winsock is started once, on first use, and left running.
void start_winsock() {
  // std::call_once makes concurrent first users start Winsock exactly once.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

SOCKET as_socket(NativeSocket fd) { return static_cast<SOCKET>(fd); }
// INVALID_SOCKET becomes -1, the value valid() rejects.
NativeSocket as_native(SOCKET socket) {
  return socket == INVALID_SOCKET ? NativeSocket{-1} : static_cast<NativeSocket>(socket);
}

std::string system_error(int code) { return win32::error_text(static_cast<std::uint32_t>(code)); }
std::string last_socket_error() { return system_error(::WSAGetLastError()); }

// FIONBIO with 1 makes the socket non-blocking, and with 0 makes it blocking again.
void set_nonblocking(NativeSocket fd, bool on) {
  u_long mode = on ? 1 : 0;
  ::ioctlsocket(as_socket(fd), FIONBIO, &mode);
}

// A socket that no child process inherits.
SOCKET new_socket(int family, int type, int protocol) {
  // Every path that creates a socket passes through here, so Winsock is started before the first
  // socket call.
  start_winsock();
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// WSAEINPROGRESS is treated like WSAEWOULDBLOCK, as a call that would wait.
bool would_block(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

}  // namespace

void Socket::close() {
  if (fd_ >= 0) ::closesocket(as_socket(fd_));
  fd_ = -1;
}

// A UDP socket on the loopback that sends itself one datagram to wake: it
// stays readable from then on, as the waiters expect.
Waker::Waker() {
  // Binds the loopback at a port the system picks and reads that port back, then connects to its
  // own address so that wake() can use a plain send. Any failure leaves fd_ at -1, and wake() then
  // does nothing.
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
  // An invalid waker is skipped, so a failed constructor makes waking a no-op.
  if (fd_ < 0) return;
  char one = 1;
  ::send(as_socket(fd_), &one, 1, 0);
}

// The WSAPOLLFD array mirrors entries index for index. Unlike the POSIX backend, every
// SOCKET_ERROR is reported as -1.
int socket_backend::poll_once(std::vector<PollEntry>& entries, int timeout_ms) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(entries.size());
  for (const auto& entry : entries) {
    const short events = static_cast<short>((entry.read ? POLLRDNORM : 0) | (entry.write ? POLLWRNORM : 0));
    fds.push_back({entry.socket < 0 ? INVALID_SOCKET : as_socket(entry.socket), events, 0});
  }
  int count = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeout_ms);
  if (count == SOCKET_ERROR) return -1;
  // A nonzero revents, including POLLERR or POLLHUP, marks the entry ready.
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
  return count;
}

// The sockets are non-blocking from their start, so a plain receive or send
// does not wait.
socket_backend::Moved socket_backend::receive_once(const Socket& socket, char* into, std::size_t limit) {
  // The length is capped at 1 << 30 to fit an int. A 3 GiB buffer therefore moves at most
  // 1073741824 bytes per call, and callers such as send_all loop for the rest.
  int got = ::recv(as_socket(socket.native()), into, static_cast<int>(std::min<std::size_t>(limit, 1u << 30)), 0);
  if (got >= 0) return {Moved::State::Bytes, static_cast<std::size_t>(got)};
  return {would_block(::WSAGetLastError()) ? Moved::State::WouldWait : Moved::State::Failed};
}

socket_backend::Moved socket_backend::send_once(const Socket& socket, std::string_view bytes) {
  int sent = ::send(as_socket(socket.native()), bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30)), 0);
  if (sent >= 0) return {Moved::State::Bytes, static_cast<std::size_t>(sent)};
  return {would_block(::WSAGetLastError()) ? Moved::State::WouldWait : Moved::State::Failed};
}

// SD_SEND ends only sending; the socket can still receive.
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
  // Binding to port 0 lets the system pick the port, which local_port reads back.
  if (::bind(as_socket(socket.native()), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(last_socket_error());
  if (::listen(as_socket(socket.native()), backlog) != 0) return fail(last_socket_error());
  // Non-blocking so that accept on an empty queue fails with a would-wait error and
  // accept_connection returns an invalid socket.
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
  // The client is owned from here on, so an early return would close it.
  Socket socket(as_native(client));
  set_nonblocking(socket.native(), true);
  return socket;
}

// The address without its port and scope, which WSAAddressToString would
// write into the text.
socket_backend::NumericAddress socket_backend::numeric_address(const SocketAddress& address) {
  // The copy holds at most sizeof(sockaddr_storage) bytes. The port is taken out and zeroed, and
  // the scope is cleared, so the text is the bare host; for example, fe80::1 with scope 3 and port
  // 8080 gives host "fe80::1" and port 8080. When conversion fails, host stays empty.
  sockaddr_storage bare{};
  std::memcpy(&bare, address.storage.data(), std::min(address.storage.size(), sizeof bare));
  NumericAddress out;
  out.ipv6 = bare.ss_family == AF_INET6;
  if (out.ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(bare);
    out.port = ntohs(std::exchange(v6.sin6_port, 0));
    v6.sin6_scope_id = 0;
  } else {
    out.port = ntohs(std::exchange(reinterpret_cast<sockaddr_in&>(bare).sin_port, 0));
  }
  wchar_t text[INET6_ADDRSTRLEN] = {0};
  DWORD length = INET6_ADDRSTRLEN;
  // Passes the size of the family's own address struct rather than that of the storage.
  const int size = out.ipv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::WSAAddressToStringW(reinterpret_cast<sockaddr*>(&bare), size, nullptr, text, &length) == 0) out.host = win32::narrow(text);
  return out;
}

Status socket_backend::look_up_tcp(const std::string& host, std::uint16_t port, const AddressSink& add) {
  // Winsock must be started before GetAddrInfoW.
  start_winsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  const std::wstring wide_host = win32::widen(host);
  const std::wstring service = std::to_wstring(port);
  int code = ::GetAddrInfoW(wide_host.c_str(), service.c_str(), &hints, &found);
  // GetAddrInfoW returns its error code directly, so that code is converted instead of the last
  // socket error.
  if (code != 0) return fail(system_error(code));
  for (ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) add(entry->ai_addr, entry->ai_addrlen);
  ::FreeAddrInfoW(found);
  return {};
}

Result<Socket> connect_within(const SocketAddress& address, std::chrono::milliseconds timeout) {
  auto* base = reinterpret_cast<const sockaddr*>(address.storage.data());
  Socket socket(as_native(new_socket(base->sa_family, SOCK_STREAM, IPPROTO_TCP)));
  if (!socket.valid()) return fail(last_socket_error());
  // Non-blocking before connect, so that connect returns at once and the wait below applies the
  // timeout.
  set_nonblocking(socket.native(), true);
  auto deadline = Clock::now() + timeout;
  if (::connect(as_socket(socket.native()), base, static_cast<int>(address.storage.size())) == 0) return socket;
  if (!would_block(::WSAGetLastError())) return fail(last_socket_error());
  // A refused connection shows as an error event, not as writable.
  for (;;) {
    WSAPOLLFD fd{as_socket(socket.native()), POLLWRNORM, 0};
    int count = ::WSAPoll(&fd, 1, socket_backend::milliseconds_until(deadline));
    if (count == SOCKET_ERROR) return fail(last_socket_error());
    // A count of 0 before the deadline polls again with the time that is left.
    if (count == 0) {
      if (Clock::now() >= deadline) return fail("connection timed out");
      continue;
    }
    break;
  }
  int error = 0;
  int length = sizeof error;
  // SO_ERROR holds the outcome of the attempt, whether the poll reported the socket writable or
  // reported an error.
  if (::getsockopt(as_socket(socket.native()), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
    return fail(last_socket_error());
  if (error != 0) return fail(system_error(error));
  return socket;
}

}  // namespace pelmora::platform
