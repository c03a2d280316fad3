#include "shell/logic/url.hpp"
#include "shell/logic/url_request.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/http_client.hpp"
#include "shell/logic/access.hpp"
#include "support/http_test_server.hpp"

namespace pelmora::shell {
namespace {

using namespace std::string_literals;

TEST(UrlParser, RefusesSignedPortsAndEscapes) {
  for (const char* text : {"http://h:-8/", "http://h:+8/", "http://h:8x/", "http://h:99999/"})
    EXPECT_FALSE(parse_url(text)) << text;
  ASSERT_TRUE(parse_url("http://h:8/"));
  EXPECT_EQ(parse_url("http://h:8/")->port, 8);
  for (const char* text : {"%-1", "%+1", "% 1", "%1", "%zz", "a%"}) EXPECT_FALSE(percent_decode(text)) << text;
  EXPECT_EQ(percent_decode("%41%2f%2F"), "A//");
}

TEST(RequestUrl, RefusesWhatTwoParsersCouldReadApart) {
  const std::string refused[] = {
      "https://a.pelmora.net\\@evil.example/x",
      "https://evil.example\0@a.pelmora.net/"s,
      "https:x@a.pelmora.net:443/p",
      "https:/a.pelmora.net/p",
      "https://a.pelmora.net/\tx",
      "https://a.pelmora.net/ x",
      " https://a.pelmora.net/",
      "https://a.pelmora.net\x7f/",
      "https://例子.pelmora.net/",
      "//a.pelmora.net/",
      "https://:443/",
      "",
  };
  for (const auto& text : refused) EXPECT_FALSE(read_request_url(text)) << text;
#ifndef _WIN32
  // libcurl decodes an escaped host when it sends: 127.8080 is 127.0.31.144.
  EXPECT_FALSE(read_request_url("http://127%2e8080/a/%./b"));
#endif
}

TEST(RequestUrl, SendsTheReadingItJudged) {
  struct Case {
    std::string in, host, to_send;
    std::optional<int> port;
  };
#ifdef _WIN32
  // WinHTTP's own reading: the host in lower case as it is sent, the path
  // as written, escapes left as they are.
  const Case cases[] = {
      {"HTTPS://CDN.Pelmora.net/a?q=1#top", "cdn.pelmora.net", "https://cdn.pelmora.net/a?q=1", std::nullopt},
      {"https://a.pelmora.net:443/x/../y", "a.pelmora.net", "https://a.pelmora.net/x/../y", std::nullopt},
      {"https://u:p@a.pelmora.net:8443", "a.pelmora.net", "https://u:p@a.pelmora.net:8443/", 8443},
      {"https://a%2epelmora.net/", "a%2epelmora.net", "https://a%2epelmora.net/", std::nullopt},
      {"https://a.pelmora.net/中?q=中", "a.pelmora.net", "https://a.pelmora.net/%E4%B8%AD?q=%E4%B8%AD", std::nullopt},
  };
#else
  const Case cases[] = {
      {"HTTPS://CDN.Pelmora.net/a?q=1#top", "cdn.pelmora.net", "https://CDN.Pelmora.net/a?q=1", std::nullopt},
      {"https://a.pelmora.net:443/x/../y", "a.pelmora.net", "https://a.pelmora.net:443/y", std::nullopt},
      {"https://u:p@a.pelmora.net:8443", "a.pelmora.net", "https://u:p@a.pelmora.net:8443/", 8443},
      {"https://a%2epelmora.net/", "a.pelmora.net", "https://a.pelmora.net/", std::nullopt},
      {"https://a.pelmora.net/中?q=中", "a.pelmora.net", "https://a.pelmora.net/%e4%b8%ad?q=%e4%b8%ad", std::nullopt},
  };
#endif
  for (const auto& c : cases) {
    auto read = read_request_url(c.in);
    ASSERT_TRUE(read) << c.in << ": " << read.error();
    EXPECT_EQ(read->parts.host, c.host) << c.in;
    EXPECT_EQ(read->parts.port, c.port) << c.in;
    EXPECT_EQ(read->to_send, c.to_send) << c.in;
  }
}

// Two servers on this machine: the scope names the first (as "localhost"),
// the second plays another host. Every address that the check lets through
// is sent as the HTTP plugin sends it; none may reach the second.
TEST(RequestUrl, FetchesGoOnlyWhereTheScopeSays) {
  testing::HttpTestServer allowed, other;
  allowed.route("GET", "/ok", testing::TestResponse::text(200, "ok"));
  const std::string p1 = std::to_string(allowed.port()), p2 = std::to_string(other.port());
  const std::string allow_local = "http://localhost:" + p1, allow_tls = "https://127.0.0.1:" + p2;
  const std::string_view patterns[] = {allow_local, allow_tls};
  const manifest::UrlScope scope{patterns, {}};
  const Grant grant{{&scope}, nullptr};

  const std::string tricks[] = {
      // libcurl reads the part before "@" as user information...
      "http://localhost:" + p1 + "\\@127.0.0.1:" + p2 + "/x",
      // ...stops reading at a NUL...
      "http://127.0.0.1:" + p2 + "\0@localhost:"s + p1 + "/x",
      // ...and without "//" guesses plain HTTP, credentials in a header.
      "https:x@127.0.0.1:" + p2 + "/p",
  };
  for (const auto& url : tricks) {
    auto judged = check_http_url(grant, url);
    if (!judged) {
      EXPECT_EQ(judged.error(), "url not allowed on the configured scope: " + url);
      continue;
    }
    platform::HttpRequest request;
    request.url = *judged;
    request.follow_redirects = false;
    (void)platform::http_send(request);
    ADD_FAILURE() << "let through: " << url;
  }
  EXPECT_EQ(other.request_count(), 0u);

  auto judged = check_http_url(grant, allow_local + "/ok");
  ASSERT_TRUE(judged) << judged.error();
  platform::HttpRequest request;
  request.url = *judged;
  auto answer = platform::http_send(request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, "ok");
  EXPECT_EQ(allowed.request_count(), 1u);
}

}  // namespace
}  // namespace pelmora::shell
