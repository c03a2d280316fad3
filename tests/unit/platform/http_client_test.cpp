#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/environment.hpp"
#include "platform/http_client.hpp"
#include "platform/socket.hpp"
#include "support/raw_socket_server.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::RawSocketServer;

platform::HttpRequest request_to(const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.proxy = platform::ProxyMode::None;
  request.limits.connect = 300ms;
  request.limits.low_speed_time = 1s;
  return request;
}

// The limits end what a silent network would hold forever: a connection
// that is never accepted, an answer that never comes, a body that trickles
// in below the speed limit.
TEST(HttpLimits, EndStalledConnectionsAnswersAndBodies) {
  // A listener whose queue is full takes no further connection: the SYN
  // goes unanswered.
  auto full = platform::listen_on_loopback(0);
  ASSERT_TRUE(full.ok()) << full.error();
  const std::uint16_t full_port = *platform::local_port(*full);
  auto address = platform::resolve_tcp("127.0.0.1", full_port);
  ASSERT_TRUE(address.ok());
  std::vector<platform::Socket> queued;
  for (int i = 0; i < 2; ++i)
    if (auto s = platform::connect_within(address->front(), 200ms); s) queued.push_back(std::move(*s));

  RawSocketServer silent([](RawSocketServer::Connection& c) { c.stall(); });
  RawSocketServer trickle([](RawSocketServer::Connection& c) {
    (void)c.read_request();
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    for (int i = 0; i < 40; ++i) {
      c.send("x");
      std::this_thread::sleep_for(100ms);
    }
  });
  struct Case {
    const char* what;
    std::string url;
    std::chrono::milliseconds bound;
  };
  const Case cases[] = {
      {"connection never accepted", fmt::format("http://127.0.0.1:{}/", full_port), 3s},
      {"no answer", silent.base_url() + "/", 4s},
      {"body below the speed limit", trickle.base_url() + "/", 4s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    auto answer = platform::http_send(request_to(c.url));
    EXPECT_FALSE(answer.ok());
    EXPECT_LT(Clock::now() - start, c.bound);
  }

  // The whole-request time-out still applies on top.
  auto whole = request_to(silent.base_url() + "/");
  whole.limits.low_speed_time = 30s;
  whole.timeout = 300ms;
  const auto start = Clock::now();
  EXPECT_FALSE(platform::http_send(whole).ok());
  EXPECT_LT(Clock::now() - start, 3s);
}

}  // namespace
}  // namespace pelmora
