/*
 * Tests tcp_ping's summary arithmetic and its timing against loopback sockets: a closed port, a
 * full backlog and a live listener. PingBench shortens the timing and collects the console lines.
 * test_network_connection is checked against a local HTTP server, a raw socket that stalls after
 * sending the head, and unreachable ports. BYPASS_PROXY is set in the shared environment copy and
 * unset at the end.
 */
#include <gtest/gtest.h>

#include "core/environment.hpp"
#include "network/tcp_ping.hpp"
#include "support/core_fixture.hpp"
#include "support/http_test_server.hpp"
#include "support/raw_socket_server.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::CoreFixture;
using testing::RawSocketServer;

// The listener lives only inside this function; once it is destroyed on return, nothing listens on
// the returned port, so connects to it are refused.
std::uint16_t closed_port() {
  auto socket = platform::listen_on_loopback();
  return *platform::local_port(*socket);
}

TEST(TcpPing, SummarisesCountedTimes) {
  constexpr network::PingAttempt failed = std::nullopt;
  struct Case {
    std::vector<network::PingAttempt> recorded;
    const char* summary;
  };
  // Failures count only in total_tests, and the mean uses integer division: (12+15+20)/3 = 15,
  // 21/2 = 10, (0+0+3)/3 = 1. With no success, min and max are left out; with no attempt, there
  // are no counts and the latency is null. Two UINT64_MAX times still average to UINT64_MAX, so
  // the sum does not wrap.
  const Case cases[] = {
      {{failed, 12, 15, 20},
       R"J({"latency_ms":15,"max_latency":20,"message":"测试完成，平均延迟 15ms (最小: 12ms, 最大: 20ms)","min_latency":12,"success":true,"successful_tests":3,"total_tests":4})J"},
      {{10, 11},
       R"J({"latency_ms":10,"max_latency":11,"message":"测试完成，平均延迟 10ms (最小: 10ms, 最大: 11ms)","min_latency":10,"success":true,"successful_tests":2,"total_tests":2})J"},
      {{failed, failed, failed},
       R"J({"latency_ms":0,"message":"所有连接测试均失败","success":false,"successful_tests":0,"total_tests":3})J"},
      // Connects of under 1 ms succeeded: they count, as 0 ms.
      {{0, 0, failed, 3},
       R"J({"latency_ms":1,"max_latency":3,"message":"测试完成，平均延迟 1ms (最小: 0ms, 最大: 3ms)","min_latency":0,"success":true,"successful_tests":3,"total_tests":4})J"},
      {{0, 0},
       R"J({"latency_ms":0,"max_latency":0,"message":"测试完成，平均延迟 0ms (最小: 0ms, 最大: 0ms)","min_latency":0,"success":true,"successful_tests":2,"total_tests":2})J"},
      {{}, R"J({"latency_ms":null,"message":"未能执行任何测试","success":false})J"},
      {{UINT64_MAX, UINT64_MAX},
       R"J({"latency_ms":18446744073709551615,"max_latency":18446744073709551615,"message":"测试完成，平均延迟 18446744073709551615ms (最小: 18446744073709551615ms, 最大: 18446744073709551615ms)","min_latency":18446744073709551615,"success":true,"successful_tests":2,"total_tests":2})J"},
  };
  for (const auto& c : cases) EXPECT_EQ(network::summarise_ping(c.recorded).dump(), c.summary);
}

struct PingBench {
  CoreFixture fixture;
  std::vector<std::string> lines;
  // Shortened budget, pause and connect timeout keep each ping to well under a second; the sink
  // stores console lines in order.
  PingBench() {
    auto& timing = fixture.core().network_checks().timing;
    timing.ping_budget = 600ms;
    timing.ping_pause = 40ms;
    timing.ping_connect_timeout = 300ms;
    fixture.core().network_checks().console.set_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  Json ping(std::uint16_t port) {
    auto answer = fixture.invoke("tcp_ping", {{"host", "127.0.0.1"}, {"port", port}});
    EXPECT_TRUE(answer.ok());
    return *answer;
  }
};

TEST(TcpPing, ARefusedPortFailsEveryAttemptUntilTheBudgetIsSpent) {
  PingBench bench;
  // At most 16 attempts fit, and three still do when a loaded machine
  // stretches each one to half a second.
  bench.fixture.core().network_checks().timing.ping_budget = 1500ms;
  bench.fixture.core().network_checks().timing.ping_pause = 100ms;
  std::uint16_t port = closed_port();
  Json answer = bench.ping(port);
  EXPECT_EQ(answer["message"], "所有连接测试均失败");
  EXPECT_EQ(answer["latency_ms"], 0);
  EXPECT_EQ(answer["successful_tests"], 0);
  EXPECT_GE(answer["total_tests"].get<int>(), 3);
  EXPECT_LE(answer["total_tests"].get<int>(), 16);
  ASSERT_GE(bench.lines.size(), 3u);
  EXPECT_EQ(bench.lines[0], "tcp_ping called with host: 127.0.0.1, port: " + std::to_string(port));
  EXPECT_EQ(bench.lines[1], "Using address: 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(bench.lines[2].rfind("Connection failed: Connection refused", 0), 0u) << bench.lines[2];
  // Two fixed header lines, then exactly one line per attempt.
  EXPECT_EQ(bench.lines.size(), 2 + answer["total_tests"].get<std::size_t>());
}

TEST(TcpPing, AHostThatDropsAttemptsEndsAfterOneTimedOutConnect) {
  // A listener whose queue is full leaves further handshakes unanswered.
  auto listener = platform::listen_on_loopback(0);
  std::uint16_t port = *platform::local_port(*listener);
  std::vector<Result<platform::Socket>> fillers;
  auto address = (*platform::resolve_tcp("127.0.0.1", port)).front();
  for (int i = 0; i < 3; ++i) fillers.push_back(platform::connect_within(address, 100ms));

  PingBench bench;
  // A budget shorter than one connect's time limit.
  bench.fixture.core().network_checks().timing.ping_budget = 150ms;
  auto started = std::chrono::steady_clock::now();
  Json answer = bench.ping(port);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_EQ(answer["total_tests"], 1);
  EXPECT_EQ(answer["message"], "所有连接测试均失败");
}

TEST(TcpPing, EveryConnectToAListeningLoopbackPortCounts) {
  // However fast or slow the connects are (microseconds on Linux, maybe
  // more under Wine), each one that was made succeeded.
  auto listener = platform::listen_on_loopback();
  PingBench bench;
  Json answer = bench.ping(*platform::local_port(*listener));
  EXPECT_EQ(answer["success"], true) << answer.dump();
  EXPECT_GE(answer["total_tests"].get<int>(), 2);
  EXPECT_EQ(answer["successful_tests"], answer["total_tests"]);
  // A connect under 1 ms counts as 0, so min may equal max, and both may be 0.
  EXPECT_LE(answer["min_latency"].get<std::uint64_t>(), answer["max_latency"].get<std::uint64_t>());
}

TEST(TcpPing, AnEmptyHostAnswersAtOnceWithoutALookUp) {
  PingBench bench;
  // The ping's own budget is never spent: its only line is the call's.
  auto answer = bench.fixture.invoke("tcp_ping", {{"host", ""}, {"port", 80}});
  ASSERT_TRUE(answer.ok());
  // An empty host fails at once with a resolution error and null latency, before any attempt is
  // made.
  EXPECT_EQ(answer->dump(), R"J({"latency_ms":null,"message":"地址解析失败: 主机名为空","success":false})J");
  EXPECT_EQ(bench.lines.size(), 1u);
}

TEST(NetworkTest, TimesEachAnswerHeadAndReadsNoBody) {
  testing::HttpTestServer service;
  service.route("GET", "/frp/api/getUserInfo", testing::TestResponse::json("{}", 404));
  service.route("GET", "/search", testing::TestResponse::text(500, "down"));
  // A head, then a body that never comes.
  RawSocketServer stalling([](RawSocketServer::Connection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial");
    connection.stall();
  });
  CoreFixture fixture;
  auto& endpoints = fixture.core().endpoints();
  endpoints.dev_api = service.base_url();
  endpoints.search_site = service.base_url() + "/search";
  endpoints.maker_api = stalling.base_url() + "/";
  endpoints.code_hosting_api = "http://127.0.0.1:" + std::to_string(closed_port());
  // Port 0 cannot be connected, so this test fails without a status.
  endpoints.public_dns = "http://127.0.0.1:0/";
  // Reading the stalled body would take the whole time limit; the bound
  // below leaves a loaded machine room for the five requests under Wine.
  fixture.core().network_checks().timing.network_test_timeout = 30s;
  // Only the exact text "true" turns bypass_proxy on; "TRUE" below yields false.
  ASSERT_TRUE(environment::set("BYPASS_PROXY", "true").ok());

  auto started = std::chrono::steady_clock::now();
  auto report = fixture.invoke("test_network_connection");
  // Well under the 30 s limit, so the stalled body was never waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  ASSERT_TRUE(report.ok()) << report.error();
  // bypass_proxy comes first, so the report keeps insertion order rather than sorting its keys.
  EXPECT_EQ(report->begin().key(), "bypass_proxy");
  EXPECT_EQ((*report)["bypass_proxy"], true);
  const Json& tests = (*report)["tests"];
  ASSERT_EQ(tests.size(), 5u);
  const char* names[] = {"Pelmora API", "Baidu", "QOVA API", "GitHub", "Google DNS"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(tests[i]["name"], names[i]);
  EXPECT_EQ(tests[0]["url"], service.base_url() + "/frp/api/getUserInfo");
  std::vector<std::string> keys;
  for (const auto& [key, value] : tests[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "url", "success", "status", "latency_ms"}));
  // An error status is still reported as a number, next to the timing.
  EXPECT_EQ(tests[0]["status"], 404);
  EXPECT_EQ(tests[1]["status"], 500);
  EXPECT_EQ(tests[2]["success"], true);
  EXPECT_EQ(tests[2]["status"], 200);
  // Unreachable endpoints carry an error text and no status key.
  for (std::size_t i : {3u, 4u}) {
    EXPECT_EQ(tests[i]["success"], false);
    EXPECT_TRUE(tests[i]["error"].is_string());
    EXPECT_FALSE(tests[i].contains("status"));
  }
  // The requests carry no User-Agent header.
  EXPECT_FALSE(service.requests().at(0).header("user-agent"));

  ASSERT_TRUE(environment::set("BYPASS_PROXY", "TRUE").ok());
  // The stalling server is replaced by the closed port, so the second run does not wait on it.
  endpoints.maker_api = endpoints.code_hosting_api;
  auto upper = fixture.invoke("test_network_connection");
  ASSERT_TRUE(upper.ok());
  EXPECT_EQ((*upper)["bypass_proxy"], false);
  environment::unset("BYPASS_PROXY");
}

}  // namespace
}  // namespace pelmora
