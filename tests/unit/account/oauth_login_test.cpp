/*
 * Drives the local OAuth callback server and the code exchange through the core's commands against
 * in-process HTTP servers. A server test starts a server for the fixed state kState with
 * start_server, talks to it over raw HTTP through get or OpenConnection, and then scans the
 * headless shell's recorded events with wait_event for "oauth-code" and "oauth-auth".
 * ExchangeService plays the development API that the server posts the code to, and dev_api is
 * pointed at it before the server starts. Every timing limit a test changes is set on the
 * account's timing before start_server is called.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "account/oauth_login.hpp"
#include "core/form_encoding.hpp"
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

// Starts from TestResponse::json with the given status and appends the extra headers after the
// ones json already set; duplicates are kept, so a test can send two spellings of the same header
// name.
TestResponse exchange_answer(std::string body, std::vector<testing::TestHeader> headers, int status = 200) {
  TestResponse response = TestResponse::json(std::move(body), status);
  response.headers.insert(response.headers.end(), headers.begin(), headers.end());
  return response;
}

// The development API with its code exchange.
struct ExchangeService {
  HttpTestServer server;
  // Every POST to /oauth2/callback gets this same answer, so a test can read the recorded request
  // afterwards through server.requests().
  explicit ExchangeService(TestResponse answer) { server.route("POST", "/oauth2/callback", std::move(answer)); }
};

// The state of the login attempt that the tests' servers are started for.
const std::string kState = "Qm3-state_of.the~login42";

std::uint16_t start_server(CoreFixture& fixture) {
  auto base = fixture.invoke("start_local_oauth_server", {{"state", kState}});
  EXPECT_TRUE(base.ok()) << base.error();
  std::string text = base->get<std::string>();
  // rfind with position 0 can only match at the start, so this is a starts-with check.
  EXPECT_EQ(text.rfind("http://127.0.0.1:", 0), 0u) << text;
  return static_cast<std::uint16_t>(std::stoi(text.substr(17)));
}

std::string get(std::uint16_t port, const std::string& target, std::string host = "") {
  if (host.empty()) host = fmt::format("127.0.0.1:{}", port);
  return testing::exchange_raw(port, fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nAccept: */*\r\n\r\n", target, host));
}

// Rescans the whole event list every 5 ms and returns a copy of the first event with that name.
// The do-while scans at least once, so a 0 ms timeout checks the current list without waiting.
std::optional<app::HeadlessShell::Event> wait_event(CoreFixture& fixture, const std::string& name,
                                                    std::chrono::milliseconds timeout = 5s) {
  auto until = std::chrono::steady_clock::now() + timeout;
  do {
    for (const auto& event : fixture.shell().events())
      if (event.name == name) return event;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

// The limit only ends a wait that has failed (a loaded machine under Wine
// can be slow to let the port go).
bool closes_soon(std::uint16_t port) {
  // Polls every 10 ms and returns true as soon as a connect to the port is no longer accepted.
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
    if (!testing::port_accepts(port)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The callback target with the attempt's state before `rest`.
std::string callback(const std::string& rest = "") {
  // For rest "code=x" this gives "/oauth_callback?state=Qm3-state_of.the~login42&code=x"; an empty
  // rest adds no '&'.
  return "/oauth_callback?state=" + kState + (rest.empty() ? "" : "&" + rest);
}

// Everything before the first CRLF, e.g. "HTTP/1.1 200 OK".
std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }
// Skips the four bytes of the CRLFCRLF that ends the headers.
std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

TEST(OAuthCode, TakenFromTheCallbackTarget) {
  struct Case {
    const char* target;
    const char* code;
  };
  // The table fixes the parsing: '+' becomes a space and %2B a '+'; an unusable escape such as
  // "%zz" stays as written; the value ends at a further '='; only the exact key "code" counts and
  // the first of two wins; a second '?' in the query gives no code; an empty value gives ""; the
  // path itself is not checked here ("/oauth_callbackfoo" still yields "1"); and the invalid byte
  // %FF turns into the UTF-8 replacement character EF BF BD.
  const Case cases[] = {
      {"/oauth_callback?state=x&code=a%2Bb+c", "a+b c"},
      {"/oauth_callback?code=abc%", "abc%"},
      {"/oauth_callback?code=abc%4", "abc%"},
      {"/oauth_callback?code=%zz1", "%zz1"},
      {"/oauth_callback?code=a=b", "a"},
      {"/oauth_callback?xcode=1&code=2", "2"},
      {"/oauth_callback?code=1&code=2", "1"},
      {"/oauth_callback?code=%+7x", "\x07x"},
      {"/oauth_callback?state=1?code=2", ""},
      {"/oauth_callback?a=1?b&code=2", ""},
      {"/oauth_callback??code=2", ""},
      {"/oauth_callback?code=", ""},
      {"/oauth_callback", ""},
      {"/oauth_callbackfoo?code=1", "1"},
      {"/oauth_callback?code=%E4%BD%A0%FF", "你\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(account::oauth_code_from_target(c.target), c.code) << c.target;
}

TEST(OAuthCallbackServer, AnswersOtherTargetsThenServesOneCallbackAndExchanges) {
  // The exchange answer carries the token in an Authorization header, which comes back as the
  // "authorization" field of the oauth-auth payload.
  ExchangeService service(exchange_answer(R"({"flag":true,"msg":"登录成功","data":"欢迎"})", {{"Authorization", "Bearer tok"}}));
  CoreFixture fixture;
  // Set before start_server, because the server posts the code to this address once the callback
  // arrives.
  fixture.core().endpoints().dev_api = service.server.base_url();
  std::uint16_t port = start_server(fixture);

  // The path must be the callback's exactly.
  for (const std::string& target :
       std::vector<std::string>{"/favicon.ico", "/", "/oauth", "/OAUTH_CALLBACK?code=1", "/oauth_callbackEVIL?code=1",
                                "/oauth_callback/?code=1", "/oauth_callbackEVIL?code=1&state=" + kState}) {
    std::string answer = get(port, target);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 404 Not Found") << target;
    EXPECT_EQ(body_of(answer), "Not Found");
  }
  // A code without the attempt's state is another process's: refused, and
  // nothing changes.
  for (const std::string& target : std::vector<std::string>{
           "/oauth_callback?code=1", "/oauth_callback?code=1&state=", "/oauth_callback?code=1&state=x",
           "/oauth_callback?code=1&state=" + kState + "x", "/oauth_callback?code=1&state=" + kState.substr(1),
           "/oauth_callback?code=1&xstate=" + kState, "/oauth_callback"}) {
    std::string answer = get(port, target);
    EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request") << target;
  }
  // None of the 404 or 400 answers above raised an event or reached the exchange service.
  EXPECT_TRUE(fixture.shell().events().empty());
  EXPECT_EQ(service.server.request_count(), 0u);

  // "a%2Bb+c" decodes to the code "a+b c"; the extra parameter carries an encoded markup fragment,
  // and the checks below look for it and for the state in the page.
  std::string target = callback("code=a%2Bb+c&x=%22%3E%3Cscript%3E");
  std::string page = get(port, target);
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(page.find("<title>正在登录至启动器</title>"), std::string::npos);
  EXPECT_EQ(page.find("<script%3E"), std::string::npos);
  // The state never appears in the served page.
  EXPECT_EQ(page.find(kState), std::string::npos);
  // Serving one valid callback ends the server, so its port stops accepting.
  EXPECT_TRUE(closes_soon(port));

  auto code_event = wait_event(fixture, "oauth-code");
  ASSERT_TRUE(code_event);
  EXPECT_EQ(code_event->target, EventTarget::MainWindow);
  // The code is given decoded, but the url is the full address with the port and the target as it
  // was sent.
  EXPECT_EQ(code_event->payload.dump(),
            Json({{"code", "a+b c"}, {"url", fmt::format("http://127.0.0.1:{}{}", port, target)}}).dump());

  auto auth_event = wait_event(fixture, "oauth-auth");
  ASSERT_TRUE(auth_event);
  EXPECT_EQ(auth_event->target, EventTarget::MainWindow);
  EXPECT_EQ(auth_event->payload.dump(),
            R"({"authorization":"Bearer tok","data":"欢迎","flag":true,"msg":"登录成功"})");

  auto exchange = service.server.requests().at(0);
  EXPECT_EQ(exchange.method, "POST");
  EXPECT_EQ(exchange.target, "/oauth2/callback");
  EXPECT_EQ(exchange.header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(exchange.header("user-agent"));
  // The redirect sent is the server's own callback address without any query, form-encoded, while
  // the code is re-encoded as "a%2Bb+c"; the request carries no User-Agent.
  std::string redirect = form_url_encode(fmt::format("http://127.0.0.1:{}/oauth_callback", port));
  EXPECT_EQ(exchange.body, "code=a%2Bb+c&redirect_url=" + redirect);
}

TEST(OAuthCallbackServer, CallbackWithoutCodeServesThePageAndStartsNoExchange) {
  ExchangeService service(exchange_answer("{}", {{"authorization", "x"}}));
  CoreFixture fixture;
  fixture.core().endpoints().dev_api = service.server.base_url();
  std::uint16_t port = start_server(fixture);
  // A callback with the right state but no code, plus a raw 0xFF byte that is not valid UTF-8.
  std::string page = get(port, callback("x=\xff"));
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find("登录失败：参数缺失"), std::string::npos);
  auto event = wait_event(fixture, "oauth-code");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload["code"], "");
  // Bytes that are not UTF-8 reach the page as replacement characters.
  EXPECT_EQ(event->payload["url"], fmt::format("http://127.0.0.1:{}{}", port, callback("x=\xEF\xBF\xBD")));
  EXPECT_TRUE(closes_soon(port));
  // Gives a late exchange request time to arrive before checking that none came.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(service.server.request_count(), 0u);
  // A 0 ms limit still scans once, so this checks that no oauth-auth event is already present.
  EXPECT_FALSE(wait_event(fixture, "oauth-auth", 0ms));
}

TEST(OAuthCallbackServer, StartsOnlyForAnAttemptWithAState) {
  CoreFixture fixture;
  // With no state argument at all the command fails.
  EXPECT_FALSE(fixture.invoke("start_local_oauth_server").ok());
  for (const std::string& state :
       std::vector<std::string>{"", "short", std::string(129, 'a'), std::string(22, 'a') + "&", std::string(30, ' ')}) {
    auto started = fixture.invoke("start_local_oauth_server", {{"state", state}});
    ASSERT_FALSE(started.ok()) << state;
    EXPECT_EQ(started.error(), "无法启动登录回调服务: 登录状态无效");
  }
  EXPECT_TRUE(fixture.invoke("start_local_oauth_server", {{"state", std::string(22, 'a')}}).ok());
}

TEST(OAuthCallbackServer, RefusesForeignRequestsAndKeepsServing) {
  CoreFixture fixture;
  // A short per-connection limit for this server.
  fixture.core().account().timing().oauth_server.request_timeout = 300ms;
  std::uint16_t port = start_server(fixture);
  std::string own_host = fmt::format("127.0.0.1:{}", port);
  struct Case {
    std::string request;
    const char* status;
  };
  const Case cases[] = {
      {fmt::format("POST /oauth_callback?code=1 HTTP/1.1\r\nHost: {}\r\nContent-Length: 0\r\n\r\n", own_host),
       "HTTP/1.1 405 Method Not Allowed"},
      {"GET /oauth_callback?code=1 HTTP/1.1\r\nHost: evil.example\r\n\r\n", "HTTP/1.1 403 Forbidden"},
      {fmt::format("GET /oauth_callback?code=1 HTTP/1.1\r\nHost: localhost:{}\r\n\r\n", port), "HTTP/1.1 403 Forbidden"},
      {"GET /oauth_callback?code=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {fmt::format("GET /oauth_callback?code=1 HTTP/1.1\r\nHost: {}\r\nHost: {}\r\n\r\n", own_host, own_host),
       "HTTP/1.1 400 Bad Request"},
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {fmt::format("GET /x HTTP/1.1\r\nHost: {}\r\nX-Big: {}\r\n\r\n", own_host, std::string(20000, 'a')),
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line(testing::exchange_raw(port, c.request)), c.status) << c.request;
  // The refused requests raised no event, and afterwards the server still serves the callback,
  // raising exactly one event.
  EXPECT_TRUE(fixture.shell().events().empty());
  EXPECT_EQ(status_line(get(port, callback())), "HTTP/1.1 200 OK");
  EXPECT_EQ(fixture.shell().events().size(), 1u);
}

// A connection to the server that has not sent its request (yet).
struct OpenConnection {
  platform::Socket socket;

  // Connects within 2 s; when first_bytes is given they are sent within 1 s, and otherwise the
  // connection stays silent.
  OpenConnection(std::uint16_t port, std::string_view first_bytes = {}) {
    auto addresses = platform::resolve_tcp("127.0.0.1", port);
    auto connected = platform::connect_within(addresses->front(), 2s);
    EXPECT_TRUE(connected.ok()) << connected.error();
    if (connected) socket = std::move(*connected);
    if (!first_bytes.empty()) platform::send_all(socket, first_bytes, std::chrono::steady_clock::now() + 1s);
  }
  // Whether the server has closed it (within `timeout`).
  bool closed_within(std::chrono::milliseconds timeout) {
    // An empty read that did not time out is taken as the server's close; any bytes received, or
    // the deadline passing, count as still open.
    bool timed_out = false;
    std::string got = platform::receive_some(socket, 4096, std::chrono::steady_clock::now() + timeout, &timed_out);
    return got.empty() && !timed_out;
  }
};

TEST(OAuthCallbackServer, ServesTheCallbackAtOnceWhileManyConnectionsIdle) {
  CoreFixture fixture;
  // Long enough that one connection at a time would hold the callback far
  // past the test's own wait.
  fixture.core().account().timing().oauth_server.request_timeout = 30s;
  std::uint16_t port = start_server(fixture);
  std::vector<OpenConnection> idle;
  // Forty silent connections, then five that stop partway through the Host header of a callback
  // request.
  for (int i = 0; i < 40; ++i) idle.emplace_back(port);
  for (int i = 0; i < 5; ++i) idle.emplace_back(port, "GET /oauth_callback?code=slow HTTP/1.1\r\nHo");

  // Both the 404 and the callback are answered within exchange_raw's 5 s limit while the 45 other
  // connections wait on their 30 s limit.
  EXPECT_EQ(status_line(testing::exchange_raw(port, fmt::format("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port), 5s)),
            "HTTP/1.1 404 Not Found");
  std::string page = testing::exchange_raw(
      port, fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", callback("code=now"), port), 5s);
  EXPECT_EQ(status_line(page), "HTTP/1.1 200 OK");
  auto event = wait_event(fixture, "oauth-code", 1s);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->payload["code"], "now");

  // The callback ends the server: its port and the waiting connections close.
  EXPECT_TRUE(closes_soon(port));
  EXPECT_TRUE(idle.front().closed_within(5s));
  EXPECT_TRUE(idle.back().closed_within(5s));
  // The five half-sent "code=slow" callbacks never completed, so only the "now" callback raised an
  // oauth-code event.
  int codes = 0;
  for (const auto& seen : fixture.shell().events()) codes += seen.name == "oauth-code";
  EXPECT_EQ(codes, 1);
}

TEST(OAuthCallbackServer, EachConnectionHasItsOwnTimeLimit) {
  CoreFixture fixture;
  fixture.core().account().timing().oauth_server.request_timeout = 600ms;
  std::uint16_t port = start_server(fixture);
  // With a 600 ms limit, `early` (silent, opened at 0 ms) should close near 600 ms and `late`
  // (opened at 400 ms with half a request) near 1000 ms.
  OpenConnection early(port);
  std::this_thread::sleep_for(400ms);
  const auto late_came = std::chrono::steady_clock::now();
  OpenConnection late(port, "GET / HTTP/1.1\r\n");
  EXPECT_TRUE(early.closed_within(5s));
  // `late` goes at its own time, not with `early` (200 ms after it came):
  // judged by how long it lived, which no slow server thread shortens.
  EXPECT_TRUE(late.closed_within(5s));
  // Measured from when `late` was opened, so it must have lived for its own full 600 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - late_came, 600ms);
  // The server keeps serving after both connections have timed out.
  EXPECT_EQ(status_line(get(port, "/x")), "HTTP/1.1 404 Not Found");
}

TEST(OAuthCallbackServer, AFullServerDropsItsOldestWaitingConnection) {
  CoreFixture fixture;
  auto& limits = fixture.core().account().timing().oauth_server;
  limits.request_timeout = 30s;
  // Three slots: `partial` (which has sent part of a request), `silent` and `newer` fill them, and
  // `fourth` goes past the limit.
  limits.max_connections = 3;
  std::uint16_t port = start_server(fixture);
  OpenConnection partial(port, "GET /oauth_callback");
  // An answer to a later connection shows that the server has read what
  // `partial` sent. That connection may still hold a slot for a moment
  // after its answer, so the room may be made when `newer` or when
  // `fourth` comes; either way it is `silent` that goes.
  EXPECT_EQ(status_line(get(port, "/x")), "HTTP/1.1 404 Not Found");
  OpenConnection silent(port);
  OpenConnection newer(port);
  // A fourth makes room: the oldest that has sent nothing goes first.
  OpenConnection fourth(port);
  EXPECT_TRUE(silent.closed_within(5s));
  // `partial` is still open 50 ms later: a connection that has sent bytes is kept while a silent
  // one is dropped.
  EXPECT_FALSE(partial.closed_within(50ms));
  // The callback still gets in and is answered.
  EXPECT_EQ(status_line(get(port, callback("code=c"))), "HTTP/1.1 200 OK");
  // Serving the callback ends the server, which also closes `partial`.
  EXPECT_TRUE(partial.closed_within(5s));
}

TEST(OAuthCallbackServer, ANewAttemptOrTheLifetimeEndsAServer) {
  CoreFixture fixture;
  fixture.core().account().timing().oauth_server.request_timeout = 30s;
  std::uint16_t first = start_server(fixture);
  OpenConnection reading(first, "GET /oauth_callback?code=1 HTTP/1.1\r\n");
  // Stopping does not wait for the request that is being read.
  auto started = std::chrono::steady_clock::now();
  // Starting a second attempt ends the first server, and with it the connection it is reading
  // from, well within the 30 s request limit.
  std::uint16_t second = start_server(fixture);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // The new server listens on a different port.
  EXPECT_NE(first, second);
  EXPECT_TRUE(reading.closed_within(5s));
  EXPECT_TRUE(closes_soon(first));
  EXPECT_EQ(status_line(get(second, "/favicon.ico")), "HTTP/1.1 404 Not Found");

  // Applies to the next server only: starting `brief` ends `second`, and `brief` ends on its own
  // after 100 ms.
  fixture.core().account().timing().oauth_server.lifetime = 100ms;
  std::uint16_t brief = start_server(fixture);
  EXPECT_TRUE(closes_soon(second));
  EXPECT_TRUE(closes_soon(brief));
  // No callback was ever served, so no event was raised.
  EXPECT_TRUE(fixture.shell().events().empty());
}

TEST(OAuthExchange, ReadsTheEnvelopeAndTheTokenHeader) {
  struct Case {
    TestResponse answer;
    std::string result;  // the dumped result, or the error's start
  };
  // A status of 500 still succeeds. Header names match in any case, and the first of two wins. A
  // wrongly typed flag, msg or data, or a body that is not an object, gives false, "" and "". A
  // body that is not JSON, a non-ASCII header byte, or a missing header gives an error.
  const Case cases[] = {
      {exchange_answer(R"({"flag":true,"msg":"m","data":"d"})", {{"AUTHORIZATION", "t1"}, {"authorization", "t2"}}, 500),
       R"({"authorization":"t1","flag":true,"msg":"m","data":"d"})"},
      {exchange_answer(R"({"flag":"true","msg":5,"data":{"a":1}})", {{"authorization", ""}}),
       R"({"authorization":"","flag":false,"msg":"","data":""})"},
      {exchange_answer("[]", {{"authorization", "t"}}), R"({"authorization":"t","flag":false,"msg":"","data":""})"},
      {exchange_answer("<html>", {{"authorization", "t"}}), "error decoding response body"},
      {exchange_answer("{}", {{"authorization", "t\x80"}}), "failed to convert header to a str"},
      {exchange_answer(R"({"flag":true})", {}), "登录失败: 未能找到 Authorization"},
  };
  for (const auto& c : cases) {
    ExchangeService service(c.answer);
    CoreFixture fixture;
    fixture.core().endpoints().dev_api = service.server.base_url();
    auto result = fixture.invoke("oauth_callback", {{"code", "c d"}});
    // Results starting with '{' are expected dumps; the others are expected prefixes of the error
    // text.
    if (c.result.front() == '{') {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result->dump(), c.result);
    } else {
      ASSERT_FALSE(result.ok()) << c.result;
      EXPECT_EQ(result.error().rfind(c.result, 0), 0u) << result.error();
    }
    // Without redirectUrl the redirect is identity_assets plus "/pmdkz_login", and the code "c d"
    // is form-encoded as "c+d".
    std::string default_redirect = form_url_encode(fixture.core().endpoints().identity_assets + "/pmdkz_login");
    EXPECT_EQ(service.server.requests().at(0).body, "code=c+d&redirect_url=" + default_redirect);
  }
}

TEST(OAuthExchange, AnswerWithoutTheTokenEndsWithoutWaitingForTheBody) {
  // Sends headers with no Authorization, promises a 1000-byte body, sends one byte and stalls; the
  // call still returns the missing-Authorization error, so the header is checked before the body
  // is read.
  RawSocketServer service([](RawSocketServer::Connection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{");
    connection.stall();
  });
  CoreFixture fixture;
  fixture.core().endpoints().dev_api = service.base_url();
  auto result = fixture.invoke("oauth_callback", {{"code", "c"}});
  EXPECT_EQ(result.error(), "登录失败: 未能找到 Authorization");
}

TEST(OAuthExchange, SendsTheGivenRedirectAndReportsAFailedExchange) {
  ExchangeService exchange(exchange_answer("{}", {{"authorization", "t"}}));
  HttpTestServer& service = exchange.server;
  CoreFixture fixture;
  fixture.core().endpoints().dev_api = service.base_url();
  auto given = fixture.invoke("oauth_callback", {{"code", "1"}, {"redirectUrl", "http://127.0.0.1:9/oauth_callback"}});
  ASSERT_TRUE(given.ok()) << given.error();
  // A given redirectUrl is sent form-encoded as it is.
  EXPECT_EQ(service.requests().at(0).body, "code=1&redirect_url=http%3A%2F%2F127.0.0.1%3A9%2Foauth_callback");
  // A null redirectUrl falls back to the default pmdkz_login address.
  auto null_redirect = fixture.invoke("oauth_callback", {{"code", "2"}, {"redirectUrl", nullptr}});
  ASSERT_TRUE(null_redirect.ok());
  EXPECT_NE(service.requests().at(1).body.find("pmdkz_login"), std::string::npos);
  // Calling the exchange directly raises no events.
  EXPECT_TRUE(fixture.shell().events().empty());

  // The server's own exchange reports a failure as {flag, msg}.
  auto closed = platform::listen_on_loopback();
  std::uint16_t closed_port = *platform::local_port(*closed);
  closed->close();
  fixture.core().endpoints().dev_api = fmt::format("http://127.0.0.1:{}", closed_port);
  std::uint16_t port = start_server(fixture);
  get(port, callback("code=z"));
  auto event = wait_event(fixture, "oauth-auth");
  ASSERT_TRUE(event);
  // The failure payload has exactly two members, flag (false) and a non-empty msg, with flag
  // first.
  ASSERT_EQ(event->payload.size(), 2u);
  EXPECT_EQ(event->payload["flag"], false);
  EXPECT_FALSE(event->payload["msg"].get<std::string>().empty());
  EXPECT_EQ(event->payload.begin().key(), "flag");
}

// The served page in a real browser: its script keeps the authorised card
// when the address has a code and shows the missing-code card otherwise.
TEST(OAuthCallbackPage, ShowsTheRightCardInABrowser) {
#ifdef _WIN32
  GTEST_SKIP() << "the host's browser is not reachable from the Windows build";
#endif
  // The test is skipped where this browser is not installed.
  const char* browser = "/usr/bin/chromium";
  if (!std::filesystem::exists(browser)) GTEST_SKIP() << "no browser";
  testing::TempDir profile;
  CoreFixture fixture;
  struct Case {
    std::string target;
    const char* shown;
    const char* hidden;
  };
  const Case cases[] = {{callback(), "<h1>登录失败：参数缺失</h1>", "<h1>登录已授权</h1>"},
                        {callback("code=a%20b"), "<h1>登录已授权</h1>", "<h1>登录失败：参数缺失</h1>"}};
  for (const auto& c : cases) {
    // A fresh server for each case, since the previous case's callback ended the last one.
    std::uint16_t port = start_server(fixture);
    std::string command = fmt::format(
        "{} --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir={} --disable-background-networking "
        "--disable-component-update --host-resolver-rules='MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --dump-dom "
        "'http://127.0.0.1:{}{}' 2>/dev/null",
        browser, profile.path().string(), port, c.target);
    std::string dom;
    // Reads the browser's whole stdout; if popen fails, dom stays empty and the expectations below
    // fail.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) dom.append(buffer, got);
      ::pclose(pipe);
    }
    EXPECT_NE(dom.find(c.shown), std::string::npos) << c.target << "\n" << dom;
    EXPECT_EQ(dom.find(c.hidden), std::string::npos) << c.target;
  }
}

}  // namespace
}  // namespace pelmora
