/*
 * Tests the Tolv login: requesting a login registers the client's public key and a request id, and
 * waiting or polling asks the service until it returns a token sealed for that key.
 * FakeAuthService keeps the decoded client key from requestLogin and answers each poll with the
 * next scripted step; seal encrypts a token with libsodium's crypto_box for that key using a fresh
 * service key pair. LoginBench points the core at the fake, records its console lines, and
 * replaces the 5 s pause between rounds with a counter plus an optional hook, so a wait runs
 * without real delays.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <deque>
#include <thread>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "support/core_fixture.hpp"
#include "support/http_test_server.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;
using testing::CoreFixture;
using testing::HttpTestServer;
using testing::TestRequest;
using testing::TestResponse;

// Drops trailing '=' padding, e.g. "abcd==" becomes "abcd".
std::string unpadded(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// A sealed token as the authorisation service makes it.
struct Sealed {
  std::string data;        // nonce || box
  std::string public_key;  // the service's key for this answer
};

// A fresh service key pair and random nonce per call. The box is the token plus the 16-byte MAC,
// so a 3-byte token gives 24 nonce bytes + 16 + 3 = 43 bytes of data, and the public key is 32
// bytes.
Sealed seal(const std::string& client_public_key, std::string_view token) {
  unsigned char pk[crypto_box_PUBLICKEYBYTES], sk[crypto_box_SECRETKEYBYTES], nonce[crypto_box_NONCEBYTES];
  crypto_box_keypair(pk, sk);
  randombytes_buf(nonce, sizeof nonce);
  std::string box(token.size() + crypto_box_MACBYTES, '\0');
  crypto_box_easy(reinterpret_cast<unsigned char*>(box.data()), reinterpret_cast<const unsigned char*>(token.data()),
                  token.size(), nonce, reinterpret_cast<const unsigned char*>(client_public_key.data()), sk);
  return {std::string(reinterpret_cast<char*>(nonce), sizeof nonce) + box, std::string(reinterpret_cast<char*>(pk), 32)};
}

std::string poll_body(const std::string& data_b64) {
  return Json{{"code", 200}, {"msg", "ok"}, {"data", {{"authorization_data", data_b64}, {"request_uuid", "r1"}}}}.dump();
}

TestResponse with_headers(TestResponse response, std::vector<testing::TestHeader> headers) {
  response.headers.insert(response.headers.end(), headers.begin(), headers.end());
  return response;
}

// The data goes in standard base64 in the body, and the key header carries the text exactly as the
// caller encoded it.
TestResponse token_answer(const Sealed& sealed, const std::string& key_header) {
  return with_headers(TestResponse::json(poll_body(encode_base64(sealed.data))),
                      {{"X-Request-Public-Key", key_header}});
}

// The authorisation service: requestLogin registers the client's key under
// "r1"; each poll takes the next scripted answer (a 204 when none is left).
class FakeAuthService {
 public:
  using Script = std::function<TestResponse(const std::string& client_public_key)>;

  FakeAuthService() {
    // Decodes public_key leniently, which accepts the url-safe padded key the client sends, and
    // stores it for the scripted steps to seal against.
    server_.route("POST", "/tolvAccess/requestLogin", [this](const TestRequest& request) {
      std::lock_guard<std::mutex> held(mutex_);
      client_key_ = *decode_base64_lenient(Json::parse(request.body)["public_key"].get<std::string>());
      return TestResponse::json(login_answer_);
    });
    server_.route("GET", "/tolvAccess/pollLogin", [this](const TestRequest&) {
      std::lock_guard<std::mutex> held(mutex_);
      // Once the script is used up, every poll gets 204.
      if (script_.empty()) return TestResponse::text(204, "");
      Script next = std::move(script_.front());
      script_.pop_front();
      return next(client_key_);
    });
  }

  void then(Script step) {
    std::lock_guard<std::mutex> held(mutex_);
    script_.push_back(std::move(step));
  }
  void then_answer(TestResponse response) {
    then([response](const std::string&) { return response; });
  }
  // Counts recorded requests to the poll path, whatever their query.
  std::size_t polls() const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.path == "/tolvAccess/pollLogin";
    return count;
  }
  HttpTestServer& server() { return server_; }
  std::string login_answer_ = R"({"code":200,"msg":"ok","data":{"request_uuid":"r1","authorization_url":"https://auth.example/r1"}})";

 private:
  std::mutex mutex_;
  std::deque<Script> script_;
  std::string client_key_;
  HttpTestServer server_;
};

// A core pointed at the fake service, with its console lines and pauses
// recorded.
struct LoginBench {
  FakeAuthService service;
  CoreFixture fixture;
  std::mutex mutex;
  std::vector<std::string> lines;
  int sleeps = 0;
  std::function<void()> on_sleep;

  LoginBench() {
    fixture.core().endpoints().auth_service = service.server().base_url();
    auto& account = fixture.core().account();
    // Lines are appended under the mutex, since the fake service's handler runs on its own thread.
    account.set_console_sink([this](std::string_view line) {
      std::lock_guard<std::mutex> held(mutex);
      lines.emplace_back(line);
    });
    // Each pause must be 5 s; it is counted instead of slept, and on_sleep lets a test act between
    // two rounds.
    account.set_sleeper([this](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, 5s);
      ++sleeps;
      if (on_sleep) on_sleep();
    });
  }
  Result<Json> request_login() { return fixture.invoke("tolv_request_login"); }
  // Passes the id under both spellings.
  Result<Json> wait() { return fixture.invoke("tolv_wait_authorization", {{"requestUuid", "r1"}, {"request_uuid", "r1"}}); }
  Result<Json> poll() { return fixture.invoke("tolv_poll_login", {{"requestUuid", "r1"}}); }
};

TEST(TolvLogin, RequestLoginRegistersAUrlSafeKey) {
  LoginBench bench;
  auto data = bench.request_login();
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->dump(), R"({"authorization_url":"https://auth.example/r1","request_uuid":"r1"})");
  EXPECT_TRUE(bench.fixture.core().account().pending_logins().contains("r1"));
  auto request = bench.service.server().requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_FALSE(request.header("user-agent"));
  auto body = Json::parse(request.body);
  ASSERT_EQ(body.size(), 1u);
  std::string key = body["public_key"];
  // A 32-byte key in base64 is 44 characters including one '='; no '+' or '/' means the url-safe
  // alphabet.
  EXPECT_EQ(key.size(), 44u);
  EXPECT_EQ(key.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(request.body, (Json{{"public_key", key}}).dump());

  // Each call gives a new key, different from the registered one.
  auto generated = bench.fixture.invoke("tolv_generate_public_key");
  ASSERT_TRUE(generated.ok());
  EXPECT_EQ(generated->get<std::string>().size(), 44u);
  EXPECT_NE(*generated, key);
}

TEST(TolvLogin, RequestLoginFailures) {
  struct Case {
    int status;
    const char* body;
    const char* error;
  };
  // 429 fails whatever the body. A code other than 200 puts msg into the error. Null or missing
  // data fails even under status 500. A fractional code, 2147483648 (one past the largest 32-bit
  // int), a missing msg, or data without authorization_url fails to decode.
  const Case cases[] = {
      {429, R"({"code":200,"msg":"ok","data":{"request_uuid":"r1","authorization_url":"u"}})", "请求过于频繁 (429)"},
      {200, R"({"code":500,"msg":"维护中"})", "请求授权失败: 维护中"},
      {500, R"({"code":200,"msg":"ok","data":null})", "响应缺少 data"},
      {200, R"({"code":200,"msg":"ok"})", "响应缺少 data"},
      {200, R"({"code":200.5,"msg":"ok"})", "error decoding response body"},
      {200, R"({"code":2147483648,"msg":"ok"})", "error decoding response body"},
      {200, R"({"code":200})", "error decoding response body"},
      {200, R"({"code":200,"msg":"ok","data":{"request_uuid":"r1"}})", "error decoding response body"},
      {200, "not json", "error decoding response body"},
  };
  for (const auto& c : cases) {
    HttpTestServer service;
    service.route("POST", "/tolvAccess/requestLogin", TestResponse::json(c.body, c.status));
    CoreFixture fixture;
    fixture.core().endpoints().auth_service = service.base_url();
    auto result = fixture.invoke("tolv_request_login");
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_EQ(result.error().rfind(c.error, 0), 0u) << result.error();
    // No failed request leaves a pending login behind.
    EXPECT_FALSE(fixture.core().account().pending_logins().contains("r1"));
  }
}

TEST(TolvLogin, WaitRetriesEveryFailureUntilTheTokenOpens) {
  LoginBench bench;
  ASSERT_TRUE(bench.request_login().ok());
  auto& s = bench.service;
  s.then_answer(TestResponse::text(204, ""));
  s.then_answer(TestResponse::text(429, "slow down"));
  s.then_answer(TestResponse::text(500, "caf\xe9", "text/plain; charset=iso-8859-1"));
  s.then_answer(TestResponse::json(R"({"code":200,"msg":"ok"})"));
  s.then_answer(with_headers(TestResponse::json(poll_body("AAAA")),
                             {{"Set-Cookie", "sid=secret"}, {"Authorization", "Bearer secret"}, {"X-Bin", "\x80"}}));
  // Two seals make two key pairs; the header names the second's public key, which did not seal the
  // data, so opening fails.
  s.then([](const std::string& key) {  // a key that did not seal it
    Sealed sealed = seal(key, "tok");
    Sealed other = seal(key, "tok");
    return token_answer(sealed, encode_base64_url(other.public_key));
  });
  s.then([](const std::string& key) {
    Sealed sealed = seal(key, "登录令牌");
    // A standard-base64 key with its padding removed is still accepted.
    return token_answer(sealed, unpadded(encode_base64(sealed.public_key)));
  });

  auto token = bench.wait();
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "登录令牌");
  // Seven polls with one pause after each of the six failures; the success ends the loop without a
  // pause.
  EXPECT_EQ(bench.sleeps, 6);
  EXPECT_EQ(s.polls(), 7u);
  EXPECT_FALSE(bench.fixture.core().account().pending_logins().contains("r1"));
  // Polls are GETs with the id in the query and no User-Agent.
  EXPECT_EQ(s.server().requests().at(1).target, "/tolvAccess/pollLogin?request_uuid=r1");
  EXPECT_FALSE(s.server().requests().at(1).header("user-agent"));

  // The iso-8859-1 body is shown decoded as "café". A missing key dumps the answer's headers, with
  // cookie and authorization values hidden and non-ASCII values shown as <bin>.
  const std::vector<std::string> expected = {
      "[Tolv] 开始轮询授权，request_uuid=r1",
      "[Tolv] 第 1 次轮询...",
      "[Tolv] 授权未完成 (204)",
      "[Tolv] 轮询返回: 未授权",
      "[Tolv] 第 2 次轮询...",
      "[Tolv] 命中限流，延迟后重试",
      "[Tolv] 第 3 次轮询...",
      "[Tolv] 非200状态: 500, 响应文本: café",
      "[Tolv] 轮询返回: 轮询失败: HTTP 500",
      "[Tolv] 第 4 次轮询...",
      "[Tolv] 轮询返回: 响应缺少 data",
      "[Tolv] 第 5 次轮询...",
      "[Tolv] 缺少服务器公钥，响应头如下：",
      "[Tolv] header content-type: application/json",
      "[Tolv] header set-cookie: <hidden>",
      "[Tolv] header authorization: <hidden>",
      "[Tolv] header x-bin: <bin>",
      "[Tolv] header connection: close",
      fmt::format("[Tolv] header content-length: {}", poll_body("AAAA").size()),
      "[Tolv] 轮询返回: 缺少服务器公钥",
      "[Tolv] 第 6 次轮询...",
      "[Tolv] 轮询返回: 解密失败",
      "[Tolv] 第 7 次轮询...",
      "[Tolv] 成功获取授权明文，结束轮询",
  };
  EXPECT_EQ(bench.lines, expected);

  // A second wait on the same id finds no key and asks the service nothing.
  auto again = bench.wait();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "未找到对应请求的密钥，请重新发起登录");
  EXPECT_EQ(bench.lines.back(), "[Tolv] 未找到请求密钥，可能进程已重启或缓存丢失，停止轮询");
  EXPECT_EQ(s.polls(), 7u);
  EXPECT_EQ(bench.sleeps, 6);
}

TEST(TolvLogin, SinglePollOutcomes) {
  struct Case {
    std::function<TestResponse(const std::string&)> answer;
    std::string outcome;  // "=token" or the error's start
  };
  // Builds a step that seals `token` for the client's key and lets the case change how the key
  // header and the data are written; by default both are url-safe base64.
  auto sealed_with = [](std::string token, std::function<std::string(const std::string&)> key_text,
                        std::function<std::string(const std::string&)> data_text = nullptr) {
    return [=](const std::string& client) {
      Sealed sealed = seal(client, token);
      std::string data = data_text ? data_text(sealed.data) : encode_base64_url(sealed.data);
      return with_headers(TestResponse::json(poll_body(data)), {{"x-request-public-key", key_text(sealed.public_key)}});
    };
  };
  auto url = [](const std::string& k) { return encode_base64_url(k); };
  auto standard = [](const std::string& k) { return encode_base64(k); };
  // Accepted keys: url-safe padded or unpadded, and standard. An empty token and an invalid UTF-8
  // token (which becomes U+FFFD) succeed. A 31- or 33-byte key fails on length. 23 bytes of data,
  // fewer than the 24-byte nonce, fail on length, while 39 bytes get past that check and fail to
  // open.
  const Case cases[] = {
      {sealed_with("a", url), "=a"},
      {sealed_with("b", [&](const std::string& k) { return unpadded(url(k)); }), "=b"},
      {sealed_with("c", standard), "=c"},
      {sealed_with("", url), "="},
      {sealed_with("x\xff", url), "=x\xEF\xBF\xBD"},
      {sealed_with("d", [&](const std::string& k) { return url(k.substr(0, 31)); }), "服务器公钥长度错误"},
      {sealed_with("d", [&](const std::string& k) { return url(k + "x"); }), "服务器公钥长度错误"},
      {sealed_with("d", [](const std::string&) { return std::string("a b"); }), "base64 解码失败"},
      {sealed_with("d", url, [&](const std::string& d) { return url(d.substr(0, 23)); }), "密文长度不合法"},
      {sealed_with("d", url, [&](const std::string& d) { return url(d.substr(0, 39)); }), "解密失败"},
      {sealed_with("d", url, [](const std::string&) { return std::string("!!"); }), "base64 解码失败"},
      {sealed_with("d", [](const std::string&) { return std::string("k\x80"); }), "failed to convert header"},
      {[](const std::string&) { return TestResponse::json(R"({"code":401,"msg":"过期"})"); }, "轮询失败: 过期"},
      {[](const std::string&) { return TestResponse::json("{"); }, "error decoding response body"},
      {[](const std::string&) { return TestResponse::text(204, ""); }, "未授权"},
  };
  LoginBench bench;
  ASSERT_TRUE(bench.request_login().ok());
  for (const auto& c : cases) {
    bench.service.then(c.answer);
    auto result = bench.poll();
    if (c.outcome.front() == '=') {
      ASSERT_TRUE(result.ok()) << c.outcome << ": " << result.error();
      EXPECT_EQ(*result, c.outcome.substr(1));
      // A success removes the key, so a new login is requested to register one for the next case.
      ASSERT_TRUE(bench.request_login().ok());  // a success removes the key
    } else {
      ASSERT_FALSE(result.ok()) << c.outcome;
      EXPECT_EQ(result.error().rfind(c.outcome, 0), 0u) << result.error();
      // Every failure keeps the pending key for a later poll.
      EXPECT_TRUE(bench.fixture.core().account().pending_logins().contains("r1"));
    }
  }
  // A failed answer's body is printed only in part.
  bench.service.then_answer(TestResponse::text(502, std::string(1000, 'x')));
  EXPECT_EQ(bench.poll().error(), "轮询失败: HTTP 502");
  EXPECT_EQ(bench.lines.back(), "[Tolv] 非200状态: 502, 响应文本: " + std::string(300, 'x') + "…");

  auto unknown = bench.fixture.invoke("tolv_poll_login", {{"requestUuid", "never"}});
  EXPECT_EQ(unknown.error(), "未找到对应请求的密钥，请重新发起登录");
  // A missing id is rejected by the argument parsing before any lookup.
  EXPECT_EQ(bench.fixture.invoke("tolv_poll_login", Json::object()).error(),
            "invalid args `requestUuid` for command `tolv_poll_login`: command tolv_poll_login missing required key "
            "requestUuid");
}

TEST(TolvLogin, CancelIsSeenAtTheNextRoundEvenAfterAStalledPoll) {
  LoginBench bench;
  // A short client limit, so the stalled first poll ends as a failure well before the service
  // would answer.
  bench.fixture.core().account().timing().poll_timeout = 200ms;
  ASSERT_TRUE(bench.request_login().ok());
  TestResponse stalled = TestResponse::text(200, "{}");
  stalled.delay = std::chrono::seconds(30);  // until the client gives up
  bench.service.then_answer(stalled);
  // Cancels during the pause after that first failure, so the next round sees the cancel before it
  // polls again.
  bench.on_sleep = [&] {
    auto cancelled = bench.fixture.invoke("tolv_cancel_wait", {{"requestUuid", "r1"}});
    EXPECT_TRUE(cancelled.ok());
    EXPECT_TRUE(cancelled->is_null());
  };
  auto result = bench.wait();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "用户已取消");
  EXPECT_EQ(bench.sleeps, 1);
  EXPECT_EQ(bench.service.polls(), 1u);
  ASSERT_EQ(bench.lines.size(), 5u);
  EXPECT_EQ(bench.lines[2].rfind("[Tolv] 轮询返回: ", 0), 0u);
  EXPECT_EQ(bench.lines[3], "[Tolv] 收到取消请求，request_uuid=r1");
  EXPECT_EQ(bench.lines[4], "[Tolv] 检测到用户取消，停止轮询");
  auto& account = bench.fixture.core().account();
  // Ending on a cancel clears both the pending key and the cancel mark.
  EXPECT_FALSE(account.pending_logins().contains("r1"));
  EXPECT_FALSE(account.cancelled_logins().contains("r1"));

  // A cancel with no wait running ends the next wait at its first round.
  ASSERT_TRUE(bench.fixture.invoke("tolv_cancel_wait", {{"requestUuid", "r2"}}).ok());
  auto later = bench.fixture.invoke("tolv_wait_authorization", {{"requestUuid", "r2"}});
  EXPECT_EQ(later.error(), "用户已取消");
  EXPECT_EQ(bench.service.polls(), 1u);
}

TEST(TolvLogin, WaitGivesUpAfterSixtyPolls) {
  LoginBench bench;
  ASSERT_TRUE(bench.request_login().ok());
  // With no script every poll gets 204, so the wait runs to its limit: 60 polls and 59 pauses
  // between them.
  auto result = bench.wait();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "轮询超时，未完成授权");
  EXPECT_EQ(bench.service.polls(), 60u);
  EXPECT_EQ(bench.sleeps, 59);
  EXPECT_EQ(bench.lines.back(), "[Tolv] 轮询超时，结束等待");
  // The 60th poll's line is followed by its 204 line, its result line and the timeout line, hence
  // the fourth from the end.
  EXPECT_EQ(bench.lines[bench.lines.size() - 4], "[Tolv] 第 60 次轮询...");
  // A timeout keeps the pending key, so the same id can still be polled.
  EXPECT_TRUE(bench.fixture.core().account().pending_logins().contains("r1"));
}

}  // namespace
}  // namespace pelmora
