/*
 * Checks the proxy_api command, which forwards a request to the service API base with a chosen
 * method, relative url, headers and JSON body, and returns the answer's parsed body with its
 * headers. ServiceBench routes a fixed set of paths under /frp/api for four methods to one
 * changeable answer and points the fixture's service_api at that server. Its call fills in the
 * method "get" and the url "getUserInfo" when a case leaves them out. The cases cover method
 * mapping, URL joining and refusal, header filtering, bodies, the shape of the answer and the
 * environment proxy.
 */
#include <gtest/gtest.h>
#include <strings.h>

#include "core/ascii.hpp"
#include "core/environment.hpp"
#include "core/user_agent.hpp"
#include "platform/http_client.hpp"
#include "support/core_fixture.hpp"
#include "support/http_test_server.hpp"
#include "support/raw_socket_server.hpp"

namespace pelmora {
namespace {

using testing::CoreFixture;
using testing::RawSocketServer;

using testing::HttpTestServer;
using testing::TestRequest;
using testing::TestResponse;

// Every value whose header name matches in any case, in the order received, so that duplicates
// show.
std::vector<std::string> values(const TestRequest& request, std::string_view name) {
  std::vector<std::string> found;
  for (const auto& header : request.headers)
    if (strcasecmp(header.name.c_str(), std::string(name).c_str()) == 0) found.push_back(header.value);
  return found;
}

// The service API: answers every request below the base with `answer`.
struct ServiceBench {
  TestResponse answer = TestResponse::json(R"({"flag":true,"msg":"","data":null})");
  HttpTestServer service;
  CoreFixture fixture;

  ServiceBench() {
    // The paths that the accepted urls in JoinsTheUrlToTheBase map onto, including the double
    // slash and the dotted segment.
    for (const char* path : {"/frp/api/getUserInfo", "/frp/api//getUserInfo", "/frp/api/getUserProxies", "/frp/api/a..b/c.d"})
      for (const char* method : {"GET", "POST", "PUT", "DELETE"})
        service.route(method, path, [this](const TestRequest&) { return answer; });
    fixture.core().endpoints().service_api = service.base_url();
  }
  Result<Json> call(Json args) {
    if (!args.contains("method")) args["method"] = "get";
    if (!args.contains("url")) args["url"] = "getUserInfo";
    return fixture.invoke("proxy_api", args);
  }
  TestRequest last() { return service.requests().back(); }
};

TEST(ProxyApi, MapsTheMethodInAnyCaseAndRefusesOthersUnsent) {
  ServiceBench bench;
  // Methods match in any case and are sent upper-case.
  const std::pair<const char*, const char*> sent[] = {
      {"POST", "POST"}, {"Post", "POST"}, {"post", "POST"}, {"get", "GET"}, {"PUT", "PUT"}, {"dElEtE", "DELETE"}};
  for (const auto& [given, method] : sent) {
    auto result = bench.call({{"method", given}});
    ASSERT_TRUE(result.ok()) << given << ": " << result.error();
    EXPECT_EQ(bench.last().method, method);
  }
  std::size_t before = bench.service.requests().size();
  // PATCH, HEAD, the empty string, a non-ASCII letter and a leading space are refused before
  // anything is sent, shown by the unchanged request count.
  for (const char* method : {"PATCH", "", "HEAD", "gét", " get"}) {
    auto result = bench.call({{"method", method}});
    ASSERT_FALSE(result.ok()) << method;
    EXPECT_EQ(result.error(), "不支持的HTTP方法");
  }
  EXPECT_EQ(bench.service.requests().size(), before);
}

TEST(ProxyApi, JoinsTheUrlToTheBaseAndRefusesPathsThatLeaveIt) {
  ServiceBench bench;
  // The url is appended after "/frp/api/", so a leading slash gives "//". Dots inside a segment or
  // in the query are kept.
  const std::pair<const char*, const char*> reached[] = {
      {"getUserInfo", "/frp/api/getUserInfo"},
      {"/getUserInfo", "/frp/api//getUserInfo"},
      {"getUserProxies?page=1&limit=10", "/frp/api/getUserProxies?page=1&limit=10"},
      {"a..b/c.d?x=../y", "/frp/api/a..b/c.d?x=../y"},
  };
  for (const auto& [url, target] : reached) {
    ASSERT_TRUE(bench.call({{"url", url}}).ok()) << url;
    EXPECT_EQ(bench.last().target, target);
  }
  std::size_t before = bench.service.requests().size();
  // Refused: "." or ".." segments (also percent-encoded, in any case), backslash, '#', space,
  // control characters and DEL.
  for (const char* url : {"../admin", "a/../../b", "a/%2e%2E/b", "%2e", "./x", "a/.", "a\\b", "a#b", "a b", "a\nb",
                          "a\tb", "a\x7f"}) {
    auto result = bench.call({{"url", url}});
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_EQ(result.error(), "不允许的接口地址");
  }
  EXPECT_EQ(bench.service.requests().size(), before);
}

TEST(ProxyApi, SendsUsableHeadersLaterNamesWinning) {
  ServiceBench bench;
  ASSERT_TRUE(bench.call({}).ok());
  // With no headers given, one launcher User-Agent is sent, and no Content-Type without a body.
  EXPECT_EQ(values(bench.last(), "user-agent"), std::vector<std::string>{launcher_user_agent()});
  EXPECT_FALSE(bench.last().header("content-type"));

  // Of the two authorization spellings only "t2" is sent. Dropped: non-string values, values with
  // LF or NUL, names with a space, and the framing and hop-by-hop names. Kept: empty values, tabs
  // and UTF-8 bytes. Host stays the server's real address, and User-Agent can be replaced.
  Json headers = {{"authorization", "t2"},   {"Authorization", "t1"},     {"X-Num", 5},          {"X-Lf", "a\nb"},
                  {"X-Nul", std::string("a\0b", 3)}, {"Bad Name", "x"}, {"User-Agent", "custom/1"}, {"X-Empty", ""},
                  {"X-Tab", "a\tb"},         {"X-High", "caf\xc3\xa9"},  {"Host", "evil.example"}, {"Content-Length", "1"},
                  {"Transfer-Encoding", "chunked"}, {"Connection", "upgrade"}, {"Proxy-Authorization", "x"},
                  {"TE", "trailers"}, {"Expect", "100-continue"}, {"Upgrade", "h2c"}};
  ASSERT_TRUE(bench.call({{"headers", headers}}).ok());
  auto request = bench.last();
  EXPECT_EQ(values(request, "authorization"), std::vector<std::string>{"t2"});
  EXPECT_EQ(values(request, "user-agent"), std::vector<std::string>{"custom/1"});
  EXPECT_EQ(request.header("x-empty"), "");
  EXPECT_EQ(request.header("x-tab"), "a\tb");
  EXPECT_EQ(request.header("x-high"), "caf\xc3\xa9");
  for (const char* absent : {"x-num", "x-lf", "x-nul", "bad name", "proxy-authorization", "te", "upgrade", "expect",
                             "transfer-encoding"})
    EXPECT_FALSE(request.header(absent)) << absent;
  EXPECT_EQ(values(request, "host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(bench.service.port())});
  EXPECT_NE(request.header("connection"), "upgrade");

  // A headers value that is a string rather than an object adds no headers.
  ASSERT_TRUE(bench.call({{"headers", "Authorization: x"}}).ok());
  EXPECT_FALSE(bench.last().header("authorization"));
}

TEST(ProxyApi, SendsAJsonBodyWithAnyMethod) {
  ServiceBench bench;
  struct Case {
    const char* method;
    Json body;
    Json headers;
    const char* sent;
    const char* type;
  };
  // The body is serialised as JSON for any method, GET included, and sent as application/json
  // unless the caller gives a Content-Type; a string body keeps its quotes, and a null body sends
  // nothing and no Content-Type.
  const Case cases[] = {
      {"GET", {{"page", 1}}, nullptr, R"({"page":1})", "application/json"},
      {"post", {{"name", "隧道"}, {"id", 3}}, nullptr, R"({"name":"隧道","id":3})", "application/json"},
      {"delete", Json::array({1, 2}), nullptr, "[1,2]", "application/json"},
      {"put", "text", {{"Content-Type", "text/plain"}}, R"("text")", "text/plain"},
      {"post", nullptr, nullptr, "", nullptr},
  };
  for (const auto& c : cases) {
    Json args = {{"method", c.method}, {"body", c.body}};
    if (!c.headers.is_null()) args["headers"] = c.headers;
    ASSERT_TRUE(bench.call(args).ok()) << c.sent;
    auto request = bench.last();
    EXPECT_EQ(request.body, c.sent);
    EXPECT_EQ(request.header("content-type"), c.type ? std::optional<std::string>(c.type) : std::nullopt) << c.sent;
  }
  EXPECT_EQ(bench.service.requests().front().method, "GET");
}

TEST(ProxyApi, AnswersTheJsonBodyWithLowerCaseHeadersWhateverTheStatus) {
  ServiceBench bench;
  // A 500 answer still gives an ok result with "data" holding the parsed body. In the headers, the
  // last of two set-cookie values wins, a non-ASCII value becomes "", and a name's invalid byte
  // becomes U+FFFD.
  bench.answer = TestResponse::json(R"({"flag":false,"msg":"登录信息无效","data":null})", 500);
  bench.answer.headers.insert(bench.answer.headers.end(), {{"Set-Cookie", "a=1"},
                                                           {"set-cookie", "b=2"},
                                                           {"X-Bin", "caf\xc3\xa9"},
                                                           {"Authorization", "Bearer new"},
                                                           {"X-N\xff", "odd"}});
  auto result = bench.call({});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->begin().key(), "data");
  EXPECT_EQ((*result)["data"].dump(), R"({"flag":false,"msg":"登录信息无效","data":null})");
  const Json& headers = (*result)["headers"];
  EXPECT_EQ(headers["set-cookie"], "b=2");
  EXPECT_EQ(headers["x-bin"], "");
  EXPECT_EQ(headers["authorization"], "Bearer new");
  EXPECT_EQ(headers["connection"], "close");
  EXPECT_EQ(headers["x-n\xEF\xBF\xBD"], "odd");
  EXPECT_NO_THROW(result->dump());
  // Every returned header name is already lower-case.
  for (const auto& [name, value] : headers.items()) EXPECT_EQ(name, [&] {
      return pelmora::ascii::lower(name);
    }());

  // Empty, HTML and truncated JSON bodies all fail with the decoding error.
  for (std::string body : {"", "<html><body>502</body></html>", "{\"flag\":"}) {
    bench.answer = TestResponse::text(200, body, "text/html");
    auto broken = bench.call({});
    ASSERT_FALSE(broken.ok()) << body;
    EXPECT_EQ(broken.error().rfind("error decoding response body", 0), 0u) << broken.error();
  }
}

// A forward proxy that answers every request itself.
TEST(ProxyApi, BypassesTheEnvironmentProxyOnlyForExactlyTrue) {
  // Answers any request sent through it with {"via":"proxy"}, so the result shows which way the
  // request went.
  RawSocketServer proxy([](RawSocketServer::Connection& connection) {
    if (connection.read_request()) connection.send(testing::http_answer(200, R"({"via":"proxy"})"));
  });
  ServiceBench bench;
  bench.answer = TestResponse::json(R"({"via":"direct"})");
  // Cleared so that only http_proxy applies to the request.
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) environment::unset(name);
  ASSERT_TRUE(environment::set("http_proxy", proxy.base_url()).ok());
  struct Case {
    std::optional<const char*> bypass;
    const char* via;
  };
  // Only the exact lowercase "true" bypasses the proxy; an unset variable, "TRUE", "1" and "false"
  // go through it.
  const Case cases[] = {{std::nullopt, "proxy"}, {"TRUE", "proxy"}, {"1", "proxy"}, {"true", "direct"}, {"false", "proxy"}};
  for (const auto& c : cases) {
    if (c.bypass)
      ASSERT_TRUE(environment::set("BYPASS_PROXY", *c.bypass).ok());
    else
      environment::unset("BYPASS_PROXY");
    auto result = bench.call({});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ((*result)["data"]["via"], c.via) << c.bypass.value_or("unset");
  }
#ifdef _WIN32
  // Wine's WinHTTP asks a proxy for the path alone; Windows' for the whole address.
  const std::string target = proxy.requests().at(0).target;
  EXPECT_TRUE(target == bench.service.base_url() + "/frp/api/getUserInfo" || target == "/frp/api/getUserInfo")
      << target;
#else
  // The proxy is asked for the absolute address of the service path.
  EXPECT_EQ(proxy.requests().at(0).target, bench.service.base_url() + "/frp/api/getUserInfo");
#endif
  // Restores the environment for the tests that follow.
  environment::unset("http_proxy");
  environment::unset("BYPASS_PROXY");
}

}  // namespace
}  // namespace pelmora
