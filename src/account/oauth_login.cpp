/*
 * Carries an OAuth login from the loopback callback to the sign-in token. start_local_oauth_server
 * starts an OAuthCallbackServer whose callback runs handle_oauth_callback on the server thread.
 * That function emits the code to the main window and, when a code is present, posts
 * complete_oauth_login to the task queue. complete_oauth_login exchanges the code with
 * exchange_oauth_code and emits the outcome. The exchange reads the answer's body only when its
 * head carries an Authorization header.
 */
#include "account/oauth_login.hpp"

#include <fmt/format.h>

#include "account/http_answers.hpp"
#include "account/oauth_callback_server.hpp"
#include "account/oauth_query.hpp"
#include "core/form_encoding.hpp"
#include "core/utf8.hpp"
#include "platform/http_client.hpp"

namespace pelmora::account {
namespace {

// Non-objects, missing keys and non-string values all give an empty string, so msg and data are
// always strings.
std::string text_or_empty(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void complete_oauth_login(const AccountSetup& setup, const std::string& code, std::uint16_t port) {
  // The redirect repeats the address the callback arrived on, built from the same port.
  auto redirect = fmt::format("http://127.0.0.1:{}/oauth_callback", port);
  auto result = exchange_oauth_code(setup.endpoints, setup.network.stall, code, redirect);
  Json payload = Json::object();
  if (result) {
    payload["authorization"] = (*result)["authorization"];
    payload["data"] = (*result)["data"];
    payload["flag"] = (*result)["flag"];
    payload["msg"] = (*result)["msg"];
  } else {
    // On failure the event still goes out, with flag false and the error text as msg.
    payload["flag"] = false;
    payload["msg"] = result.error();
  }
  (void)setup.events.emit("oauth-auth", payload, EventTarget::MainWindow);
}

}  // namespace

Result<Json> exchange_oauth_code(const Endpoints& endpoints, const platform::HttpLimits& limits, const std::string& code,
                                 const std::optional<std::string>& redirect_url) {
  platform::HttpRequest request;
  request.limits = limits;
  request.method = "POST";
  request.url = endpoints.dev_api + "/oauth2/callback";
  std::string redirect = redirect_url ? *redirect_url : endpoints.identity_assets + "/pmdkz_login";
  request.body = "code=" + form_url_encode(code) + "&redirect_url=" + form_url_encode(redirect);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};

  // The body is read only when the answer carries the token.
  std::string body;
  bool token_missing = false;
  platform::HttpStreamHandlers handlers;
  // Returning false stops the stream before the body; token_missing then tells this case apart
  // from other failures.
  handlers.on_head = [&token_missing](const platform::HttpResponse& head) {
    token_missing = !first_header(head.headers, "authorization").has_value();
    return !token_missing;
  };
  handlers.on_chunk = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto response = platform::http_stream(request, handlers);
  // Checked first, so an answer without the token gets this message whatever http_stream reports.
  if (token_missing) return fail("登录失败: 未能找到 Authorization");
  if (!response) return std::move(response).take_error();
  auto authorization = first_header(response->headers, "authorization");
  if (!authorization) return fail("登录失败: 未能找到 Authorization");
  if (!is_header_text(*authorization)) return fail(header_not_text_error("authorization"));
  auto parsed = decode_json_body(body);
  if (!parsed) return std::move(parsed).take_error();

  Json result = Json::object();
  result["authorization"] = *authorization;
  result["flag"] = parsed->is_object() && parsed->contains("flag") && (*parsed)["flag"] == true;
  result["msg"] = text_or_empty(*parsed, "msg");
  result["data"] = text_or_empty(*parsed, "data");
  return result;
}

std::string oauth_code_from_target(std::string_view target) { return oauth_query_value(target, "code"); }

Result<std::string> start_local_oauth_server(const AccountSetup& setup, const std::string& state) {
  auto server = OAuthCallbackServer::start(
      setup.state.timing().oauth_server, state,
      [setup](const std::string& target, std::uint16_t port) { handle_oauth_callback(setup, target, port); });
  if (!server) return std::move(server).take_error();
  // The address is formatted before the server pointer is moved into the state.
  auto address = fmt::format("http://127.0.0.1:{}", (*server)->port());
  setup.state.replace_oauth_server(std::move(*server));
  return address;
}

void handle_oauth_callback(const AccountSetup& setup, const std::string& target, std::uint16_t port) {
  std::string code = oauth_code_from_target(target);
  Json payload = Json::object();
  payload["code"] = code;
  // The target's bytes are the browser's; the event carries them as text.
  payload["url"] = utf8::lossy(fmt::format("http://127.0.0.1:{}{}", port, target));
  (void)setup.events.emit("oauth-code", payload, EventTarget::MainWindow);
  // An empty code is still reported as oauth-code, but no exchange is attempted.
  if (code.empty()) return;
  // Posting the exchange lets the server thread send its page without waiting on the network;
  // setup, code and port are captured by copy.
  setup.tasks.post([setup, code, port] { complete_oauth_login(setup, code, port); });
}

}  // namespace pelmora::account
