// The OAuth callback server on any request bytes, over a real loopback
// connection: every answer is a whole HTTP response, and the callback runs
// exactly when the answer is the callback page. "$PORT" in the input
// stands for the server's port, so that inputs can name its Host.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "account/oauth_callback_server.hpp"
#include "fuzz_support.hpp"

using namespace pelmora;

namespace {

std::atomic<int> callbacks{0};
std::atomic<bool> bad_target{false};

std::unique_ptr<account::OAuthCallbackServer> start_server() {
  account::OAuthCallbackServer::Limits limits;
  limits.request_timeout = std::chrono::seconds(2);
  // The seeds' callback carries this state.
  auto started = account::OAuthCallbackServer::start(limits, "fuzz-state-0123456789abc",
                                                     [](const std::string& target, std::uint16_t) {
                                                       if (target.rfind("/oauth_callback", 0) != 0) bad_target = true;
                                                       ++callbacks;
                                                     });
  fuzz::check(started.ok(), "the callback server does not start");
  return std::move(*started);
}

// Connects to the server. libFuzzer's time-out timer interrupts system
// calls with its signal, so an interrupted connect is waited out.
bool connect_to(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINTR) return false;
  pollfd waiting{fd, POLLOUT, 0};
  while (::poll(&waiting, 1, -1) < 0)
    if (errno != EINTR) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Sends the request, ends the sending side and reads the answer to its end.
std::string exchange(std::uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  fuzz::check(fd >= 0, "no socket");
  fuzz::check(connect_to(fd, port), "cannot connect");
  std::size_t sent = 0;
  while (sent < request.size()) {
    auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server answered and closed early
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  for (;;) {
    auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::unique_ptr<account::OAuthCallbackServer> server = start_server();
  const std::string port = std::to_string(server->port());
  std::string request(fuzz::text_of(data, size));
  for (auto at = request.find("$PORT"); at != std::string::npos; at = request.find("$PORT", at + port.size()))
    request.replace(at, 5, port);

  const int before = callbacks;
  const std::string answer = exchange(server->port(), request);
  const bool called = callbacks != before;
  fuzz::check(!bad_target, "the callback ran for another target");
  if (!answer.empty()) {
    fuzz::check(answer.rfind("HTTP/1.1 ", 0) == 0, "an answer that is no HTTP response");
    auto head_end = answer.find("\r\n\r\n");
    fuzz::check(head_end != std::string::npos, "an answer without the end of its head");
    fuzz::check(called == (answer.rfind("HTTP/1.1 200 ", 0) == 0), "the callback and the answer disagree");
  } else {
    fuzz::check(!called, "the callback ran without an answer");
  }
  // One server serves one callback; the next input gets a new one.
  if (called) {
    server->stop();
    server = start_server();
  }
  return 0;
}
