/*
 * Exercises the local HTTP test server through the real platform client. The server answers per
 * method and path with fixed or computed responses, including chunked bodies, bodies without a
 * length, cut-short replies and delayed replies. It also records every request, with decoded query
 * values and headers, for later reading.
 */
#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "support/http_test_server.hpp"

namespace pelmora {
namespace {

using testing::HttpTestServer;
using testing::TestResponse;

// Builds a GET request with no proxy, so the client talks straight to the local server.
platform::HttpRequest get(const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.proxy = platform::ProxyMode::None;
  return request;
}

// The routes cover three ways a body ends: a declared length, chunked encoding, and the connection
// closing.
TEST(HttpTestServer, RoutesRecordsAndShapesAnswers) {
  HttpTestServer server;
  server.route("GET", "/plain", TestResponse::json(R"({"ok":true})"));
  TestResponse chunked;
  chunked.chunks = {"first,", "second,", "third"};
  server.route("GET", "/chunked", chunked);
  TestResponse unsized = TestResponse::text(200, "until close");
  unsized.omit_content_length = true;
  server.route("GET", "/unsized", unsized);
  server.route("POST", "/echo", [](const testing::TestRequest& r) { return TestResponse::text(201, r.body); });

  // The query carries an escaped space. The recorded request below gives it back decoded as "soft
  // ware".
  auto plain = platform::http_send(get(server.base_url() + "/plain?key=soft%20ware&x=1"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, R"({"ok":true})");
  EXPECT_EQ(plain->header("content-type"), "application/json");

  auto whole = platform::http_send(get(server.base_url() + "/chunked"));
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->body, "first,second,third");
  // A chunked or close-delimited body arrives whole, without any content-length header.
  EXPECT_FALSE(whole->header("content-length"));

  auto until_close = platform::http_send(get(server.base_url() + "/unsized"));
  ASSERT_TRUE(until_close.ok()) << until_close.error();
  EXPECT_EQ(until_close->body, "until close");
  EXPECT_FALSE(until_close->header("content-length"));

  auto post = get(server.base_url() + "/echo");
  post.method = "POST";
  post.body = "a=1&b=2";
  post.headers = {{"X-Test", "yes"}};
  auto echoed = platform::http_send(post);
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(echoed->status, 201);
  EXPECT_EQ(echoed->body, "a=1&b=2");

  // An unrouted path still completes as a transfer and comes back with status 404.
  auto missing = platform::http_send(get(server.base_url() + "/nothing"));
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 404);

  auto requests = server.requests();
  // The 404 request is recorded too, so there are five requests, and the POST is the fourth.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].path, "/plain");
  EXPECT_EQ(requests[0].query_value("key"), "soft ware");
  EXPECT_EQ(requests[0].query_value("x"), "1");
  EXPECT_FALSE(requests[0].query_value("y"));
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(requests[3].header("x-test"), "yes");
}

TEST(HttpTestServer, CutShortAndSlowAnswersFailTheClient) {
  HttpTestServer server;
  TestResponse cut;
  // The raw reply promises 1000 bytes but sends far fewer, so the client must treat the transfer
  // as failed.
  cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nonly a little";
  server.route("GET", "/cut", cut);
  TestResponse slow = TestResponse::text(200, "late");
  // The 1500 ms delay far exceeds the 200 ms timeout set below, so the request must fail rather
  // than wait.
  slow.delay = std::chrono::milliseconds(1500);
  server.route("GET", "/slow", slow);

  EXPECT_FALSE(platform::http_send(get(server.base_url() + "/cut")).ok());
  auto request = get(server.base_url() + "/slow");
  request.timeout = std::chrono::milliseconds(200);
  EXPECT_FALSE(platform::http_send(request).ok());
}

}  // namespace
}  // namespace pelmora
