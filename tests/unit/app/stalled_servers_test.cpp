#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "support/core_fixture.hpp"
#include "support/http_test_server.hpp"
#include "support/raw_socket_server.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::CoreFixture;
using testing::HttpTestServer;
using testing::RawSocketServer;
using testing::TestResponse;

// The stall limits of these tests, and how long a call may take with them.
constexpr auto kLowSpeedTime = 1s;
constexpr auto kBound = 6s;

// One outbound request of the launcher, pointed at a server that accepts
// the connection and never answers.
struct StalledCall {
  const char* what;
  // Points the fixture's endpoints at `stalled` (or at `service`, which then
  // sends the launcher on to `stalled`).
  std::function<void(CoreFixture&, const std::string& stalled, HttpTestServer& service)> aim;
  std::string command;
  Json args = Json::object();
  // Answers what comes before the stalled request (on the stalled server,
  // whose base it is given); false: stall this one.
  std::function<bool(RawSocketServer::Connection&, const std::string& base)> answer_first;
};

struct Running {
  std::unique_ptr<RawSocketServer> stalled;
  std::unique_ptr<HttpTestServer> service;
  std::unique_ptr<CoreFixture> fixture;
  std::future<std::pair<Result<Json>, std::chrono::steady_clock::duration>> outcome;
};

// Every request that the native side sends to a service ends with an error
// in bounded time when the server goes silent: the connect and low-speed
// limits are settings, shortened here.
TEST(StalledServers, EveryOutboundRequestEndsInBoundedTime) {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) environment::unset(name);
  const std::string update_document_path = "/updater/pmdkz";
  const StalledCall calls[] = {
      {"proxy_api", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().service_api = s; },
       "proxy_api", {{"url", "getUserInfo"}, {"method", "GET"}}, nullptr},
      {"OAuth code exchange", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().dev_api = s; },
       "oauth_callback", {{"code", "abc"}}, nullptr},
      {"tolv_request_login", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().auth_service = s; },
       "tolv_request_login", Json::object(), nullptr},
      {"tolv_poll_login", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().auth_service = s; },
       "tolv_poll_login", {{"requestUuid", "r-1"}},
       [](RawSocketServer::Connection& c, const std::string&) {
         auto request = c.read_request();
         if (!request || request->target.rfind("/tolvAccess/requestLogin", 0) != 0) return false;
         c.send(testing::http_answer(
             200, R"({"code":200,"msg":"ok","data":{"authorization_url":"https://a.example/","request_uuid":"r-1"}})",
             {{"Content-Type", "application/json"}}));
         return true;
       }},
      {"check_update", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().maker_api = s; },
       "check_update", Json::object(), nullptr},
      {"update run's check", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().maker_api = s; },
       "download_and_install_update", Json::object(), nullptr},
      {"update package download",
       [&](CoreFixture& f, const std::string& s, HttpTestServer& service) {
         f.core().endpoints().maker_api = service.base_url();
         Json document = {{"version", "99.0.0"},
                          {"platforms", {{f.core().updater().settings.platform, {{"url", s + "/package"}, {"signature", "x"}}}}}};
         service.route("GET", update_document_path, TestResponse::json(document.dump()));
       },
       "download_and_install_update", Json::object(), nullptr},
      {"client release query", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().dev_api = s; },
       "download_frpc", Json::object(), nullptr},
      // A plain address is taken only from the release query's origin.
      {"client archive download", [](CoreFixture& f, const std::string& s, HttpTestServer&) { f.core().endpoints().dev_api = s; },
       "download_frpc", Json::object(),
       [](RawSocketServer::Connection& c, const std::string& base) {
         auto request = c.read_request();
         if (!request || request->target.rfind("/commonQuery/get", 0) != 0) return false;
         c.send(testing::http_answer(
             200, R"({"data":{"latest":"0.9.0/","source":[{"label":"a","value":")" + base + R"(/dl/"}]}})"));
         return true;
       }},
  };

  std::vector<Running> running;
  for (const auto& call : calls) {
    Running run;
    auto answer_first = call.answer_first;
    auto base = std::make_shared<std::string>();
    run.stalled = std::make_unique<RawSocketServer>([answer_first, base](RawSocketServer::Connection& c) {
      if (answer_first && answer_first(c, *base)) return;
      c.stall();
    });
    *base = run.stalled->base_url();
    run.service = std::make_unique<HttpTestServer>();
    run.fixture = std::make_unique<CoreFixture>();
    auto& limits = run.fixture->core().network_limits();
    limits.stall.connect = 1s;
    limits.stall.low_speed_time = kLowSpeedTime;
    call.aim(*run.fixture, run.stalled->base_url(), *run.service);
    CoreFixture* fixture = run.fixture.get();
    const std::string command = call.command;
    const Json args = call.args;
    const bool logs_in_first = command == "tolv_poll_login";
    run.outcome = std::async(std::launch::async, [fixture, command, args, logs_in_first] {
      if (logs_in_first) (void)fixture->invoke("tolv_request_login");
      const auto start = std::chrono::steady_clock::now();
      auto result = fixture->invoke(command, args);
      return std::make_pair(std::move(result), std::chrono::steady_clock::now() - start);
    });
    running.push_back(std::move(run));
  }

  const auto deadline = std::chrono::steady_clock::now() + kBound + 2s;
  std::vector<bool> settled;
  for (auto& run : running) settled.push_back(run.outcome.wait_until(deadline) == std::future_status::ready);
  // A call that still hangs ends once its server goes.
  for (auto& run : running) run.stalled.reset();
  for (std::size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE(calls[i].what);
    auto [result, elapsed] = running[i].outcome.get();
    EXPECT_TRUE(settled[i]) << "still waiting on the silent server";
    EXPECT_FALSE(result.ok());
    // It waited on the silence (no refusal before it), then gave up.
    EXPECT_GE(elapsed, kLowSpeedTime - 100ms) << result.error();
    EXPECT_LT(elapsed, kBound);
  }
}

}  // namespace
}  // namespace pelmora
