/*
 * Runs the browser-authorisation login against the authorisation service. A request registers a
 * fresh public key and stores its secret under the returned request id. A poll fetches the sealed
 * token and opens it with that stored secret and the service's public key, which arrives in a
 * response header. The wait loop repeats polls until one succeeds, the user cancels or the rounds
 * run out. Cancelling only adds a mark to the state's cancelled set, which the loop reads at the
 * start of each round. Both endpoints answer a code/msg/data envelope that is decoded strictly
 * before any data is used.
 */
#include "account/tolv_login.hpp"

#include <fmt/format.h>

#include "account/http_answers.hpp"
#include "account/login_box.hpp"
#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/form_encoding.hpp"
#include "core/utf8.hpp"
#include "platform/http_client.hpp"

namespace pelmora::account {
namespace {

// Bodies of failed answers are printed only this far.
constexpr std::size_t printed_body_limit = 300;

// Reads `key` of a service record: a text, or a signed 32-bit integer.
Result<std::string> required_text(const Json& record, const char* key) {
  // Any JSON type other than a string fails here, so numbers are not turned into text.
  auto found = record.find(key);
  if (found == record.end()) return decoding_error(fmt::format("missing field `{}`", key));
  if (!found->is_string()) return decoding_error(fmt::format("invalid type for `{}`, expected a string", key));
  return found->get<std::string>();
}

Result<std::int32_t> required_code(const Json& record) {
  auto found = record.find("code");
  if (found == record.end()) return decoding_error("missing field `code`");
  // Only JSON integers count, so 200.0 or "200" fail. Unsigned values above INT32_MAX are refused
  // separately because their int64 read can wrap into range: 18446744073709551611 would read as
  // -5.
  if (found->is_number_integer()) {
    auto value = found->get<std::int64_t>();
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT32_MAX)
      return decoding_error("invalid value for `code`, expected i32");
    if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<std::int32_t>(value);
  }
  return decoding_error("invalid value for `code`, expected i32");
}

// The common envelope of both endpoints: code, msg and the optional data.
struct ServiceAnswer {
  std::int32_t code = 0;
  std::string msg;
  Json data;  // null when absent
};

// data_fields names the two members that data must carry as strings. Only those two are copied
// into the answer, so any other member of data is dropped and later reads of the two need no
// checks.
Result<ServiceAnswer> decode_service_answer(std::string_view body, const char* const data_fields[2]) {
  auto json = decode_json_body(body);
  if (!json) return std::move(json).take_error();
  if (!json->is_object()) return decoding_error("invalid type, expected an object");
  ServiceAnswer answer;
  auto code = required_code(*json);
  if (!code) return std::move(code).take_error();
  auto msg = required_text(*json, "msg");
  if (!msg) return std::move(msg).take_error();
  answer.code = *code;
  answer.msg = std::move(*msg);
  auto data = json->find("data");
  // An absent or null data leaves answer.data null, which callers test after checking code. A
  // present data must be an object holding both fields.
  if (data != json->end() && !data->is_null()) {
    if (!data->is_object()) return decoding_error("invalid type for `data`, expected an object");
    answer.data = Json::object();
    for (int i = 0; i < 2; ++i) {
      auto field = required_text(*data, data_fields[i]);
      if (!field) return std::move(field).take_error();
      answer.data[data_fields[i]] = std::move(*field);
    }
  }
  return answer;
}

// Compared after lowering, so "Set-Cookie" and "SET-COOKIE" are both hidden.
bool is_sensitive_header(std::string_view name) {
  const std::string lower = ascii::lower(name);
  return lower == "authorization" || lower == "cookie" || lower == "set-cookie" || lower == "proxy-authorization";
}

// The charset parameter of a Content-Type value, lower case; empty when none.
std::string charset_of(const std::optional<std::string>& content_type) {
  if (!content_type) return {};
  const std::string lower = ascii::lower(*content_type);
  // The search runs over the lowered value, so "Charset=UTF-8" gives "utf-8". Example: "text/html;
  // charset="ISO-8859-1"; x=y" keeps "\"iso-8859-1\"" after skipping the 8 characters of
  // "charset=" and cutting at ';', and the quote step then leaves iso-8859-1.
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  if (!value.empty() && value.front() == '"') value = value.substr(1, value.find('"', 1) - 1);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

std::string body_as_text(const platform::HttpResponse& response) {
  std::string_view bytes(response.body);
  // Only the first 300 bytes are converted, and cut records whether an ellipsis is appended after
  // the text.
  bool cut = bytes.size() > printed_body_limit;
  if (cut) bytes = bytes.substr(0, printed_body_limit);
  std::string charset = charset_of(first_header(response.headers, "content-type"));
  std::string text;
  // These charsets map each byte to the code point of the same value, written as UTF-8: bytes
  // below 0x80 stay, and 0xE9 becomes 0xC3 0xA9. Any other or missing charset is handled as UTF-8.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii") {
    for (unsigned char c : bytes) {
      if (c < 0x80) {
        text.push_back(static_cast<char>(c));
      } else {
        text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
  } else {
    // Do not leave half a character at the cut.
    if (cut) {
      // Steps back over continuation bytes (10xxxxxx), then drops the lead byte in front of them,
      // so the last multibyte sequence at the cut goes whether it is whole or not: "ab" E4 B8
      // leaves "ab". A cut that ends in ASCII keeps all 300 bytes.
      std::size_t end = bytes.size();
      while (end > 0 && (static_cast<unsigned char>(bytes[end - 1]) & 0xC0) == 0x80) --end;
      if (end > 0 && static_cast<unsigned char>(bytes[end - 1]) >= 0xC0) bytes = bytes.substr(0, end - 1);
    }
    text = utf8::lossy(bytes);
  }
  if (cut) text += "…";
  return text;
}

void print_headers(AccountState& state, const std::vector<platform::HttpHeader>& headers) {
  for (const auto& header : headers) {
    // Sensitive headers are hidden by name whatever their value, and values that fail
    // is_header_text show as <bin>.
    std::string shown = is_sensitive_header(header.name) ? "<hidden>"
                        : is_header_text(header.value)   ? header.value
                                                         : "<bin>";
    state.print(fmt::format("[Tolv] header {}: {}", ascii::lower(header.name), shown));
  }
}

}  // namespace

// The secret half is discarded at return, and SecretKey's destructor zeroes it; only the public
// key leaves.
std::string tolv_generate_public_key() {
  LoginKeyPair pair = make_login_key_pair();
  return encode_base64_url(pair.public_key);
}

Result<Json> tolv_request_login(const Endpoints& endpoints, const platform::HttpLimits& limits, AccountState& state) {
  // A fresh pair for every request. The secret is stored only after the service accepted the key,
  // so a failed request leaves nothing behind.
  LoginKeyPair pair = make_login_key_pair();
  platform::HttpRequest request;
  request.limits = limits;
  request.method = "POST";
  request.url = endpoints.auth_service + "/tolvAccess/requestLogin";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = Json{{"public_key", encode_base64_url(pair.public_key)}}.dump();
  auto response = platform::http_send(request);
  if (!response) return std::move(response).take_error();
  // 429 is tested before decoding, so a rate-limited answer gives this text whatever its body, and
  // the wait loop recognises it by the 429. Other statuses go on to decoding, where the envelope's
  // code decides.
  if (response->status == 429) return fail("请求过于频繁 (429)");
  static const char* const fields[2] = {"authorization_url", "request_uuid"};
  auto answer = decode_service_answer(response->body, fields);
  if (!answer) return std::move(answer).take_error();
  if (answer->code != 200) return fail(fmt::format("请求授权失败: {}", answer->msg));
  if (answer->data.is_null()) return fail("响应缺少 data");
  // This read cannot fail, because decode_service_answer already required request_uuid as a
  // string. The secret is moved in, and SecretKey's move zeroes the local copy.
  state.pending_logins().store(answer->data["request_uuid"].get<std::string>(), std::move(pair.secret));
  return std::move(answer->data);
}

Result<std::string> tolv_poll_login(const Endpoints& endpoints, const platform::HttpLimits& limits, AccountState& state,
                                    const std::string& request_id) {
  // A copy, not a take: the secret stays stored so a poll that fails for any reason can be
  // repeated. It is removed only after the box has opened.
  std::optional<SecretKey> secret = state.pending_logins().copy(request_id);
  if (!secret) return fail("未找到对应请求的密钥，请重新发起登录");

  platform::HttpRequest request;
  request.method = "GET";
  // The id is form-encoded so that every character of it stays inside the one query parameter.
  request.url = endpoints.auth_service + "/tolvAccess/pollLogin?request_uuid=" + form_url_encode(request_id);
  // One stalled answer must not hold the wait (and its cancel) forever.
  request.timeout = state.timing().poll_timeout;
  request.limits = limits;
  auto response = platform::http_send(request);
  if (!response) return std::move(response).take_error();
  if (response->status == 429) return fail("请求过于频繁 (429)");
  // 204 means the user has not confirmed yet; the wait loop treats this failure as an ordinary
  // round.
  if (response->status == 204) {
    state.print("[Tolv] 授权未完成 (204)");
    return fail("未授权");
  }
  // Any other status prints at most 300 bytes of the body for diagnosis, then fails with the
  // status.
  if (response->status != 200) {
    state.print(fmt::format("[Tolv] 非200状态: {}, 响应文本: {}", response->status, body_as_text(*response)));
    return fail(fmt::format("轮询失败: HTTP {}", response->status));
  }

  static const char* const fields[2] = {"authorization_data", "request_uuid"};
  auto answer = decode_service_answer(response->body, fields);
  if (!answer) return std::move(answer).take_error();
  if (answer->code != 200) return fail(fmt::format("轮询失败: {}", answer->msg));
  if (answer->data.is_null()) return fail("响应缺少 data");

  // The service's public key arrives in this header as Base64. It must be header text and decode
  // to exactly 32 bytes before the box is opened.
  auto key_header = first_header(response->headers, "x-request-public-key");
  if (!key_header) {
    state.print("[Tolv] 缺少服务器公钥，响应头如下：");
    // Every header is printed, with credentials hidden, to show what arrived instead.
    print_headers(state, response->headers);
    return fail("缺少服务器公钥");
  }
  if (!is_header_text(*key_header)) return fail(header_not_text_error("x-request-public-key"));
  auto service_key = decode_base64_lenient(*key_header);
  if (!service_key) return std::move(service_key).take_error();
  if (service_key->size() != 32) return fail("服务器公钥长度错误");
  auto sealed = decode_base64_lenient(answer->data["authorization_data"].get<std::string>());
  if (!sealed) return std::move(sealed).take_error();
  // Opens the sealed data with the service key and the stored secret. A failure here leaves the
  // secret stored for a later poll.
  auto plain = open_login_box(*sealed, *service_key, *secret);
  if (!plain) return std::move(plain).take_error();

  state.pending_logins().remove(request_id);
  return utf8::lossy(*plain);
}

Result<std::string> tolv_wait_authorization(const Endpoints& endpoints, const platform::HttpLimits& limits,
                                            AccountState& state, const std::string& request_id) {
  state.print(fmt::format("[Tolv] 开始轮询授权，request_uuid={}", request_id));
  // With rounds = 3, there are polls in rounds 1, 2 and 3, pauses after the first two, and then
  // the timeout failure. A rounds value of 0 or less still gives one poll, because the limit is
  // tested after polling.
  const int rounds = state.timing().login_rounds;
  for (int round = 1;; ++round) {
    // Cancellation is checked before every poll, the first included. It clears both the stored
    // secret and the cancel mark, so the id leaves no state behind.
    if (state.cancelled_logins().contains(request_id)) {
      state.print("[Tolv] 检测到用户取消，停止轮询");
      state.pending_logins().remove(request_id);
      state.cancelled_logins().remove(request_id);
      return fail("用户已取消");
    }
    state.print(fmt::format("[Tolv] 第 {} 次轮询...", round));
    auto token = tolv_poll_login(endpoints, limits, state, request_id);
    if (token) {
      state.print("[Tolv] 成功获取授权明文，结束轮询");
      return token;
    }
    // Errors are sorted by their text. Rate limiting and the not-yet-decryptable text keep
    // waiting. A missing secret stops at once, since no later poll could succeed. Anything else is
    // printed and retried.
    const std::string& error = token.error();
    if (error.find("429") != std::string::npos) {
      state.print("[Tolv] 命中限流，延迟后重试");
    } else if (error.find("解密算法未完成") != std::string::npos) {
      state.print("[Tolv] 收到加密数据但后端解密尚未实现，将继续等待...");
    } else if (error.find("未找到对应请求的密钥") != std::string::npos) {
      state.print("[Tolv] 未找到请求密钥，可能进程已重启或缓存丢失，停止轮询");
      return token;
    } else {
      state.print(fmt::format("[Tolv] 轮询返回: {}", error));
    }
    if (round >= rounds) break;
    // The pause comes after the limit test, so the last round returns without sleeping.
    state.sleep(state.timing().login_pause);
  }
  state.print("[Tolv] 轮询超时，结束等待");
  return fail("轮询超时，未完成授权");
}

void tolv_cancel_wait(AccountState& state, const std::string& request_id) {
  state.print(fmt::format("[Tolv] 收到取消请求，request_uuid={}", request_id));
  // Only marks the id, and the running wait sees the mark at the start of its next round. A poll
  // already under way still finishes, and if it succeeds its token is returned.
  state.cancelled_logins().insert(request_id);
}

}  // namespace pelmora::account
