/*
 * Forwards a call from the page to the service API and returns its JSON answer together with the
 * answer's headers. proxy_api maps the method to one of four verbs and refuses paths with dot
 * segments. Its headers are a fixed user agent plus the page's filtered headers. A JSON body gets
 * a default content type, and the request goes through the environment's proxy setting. Answer
 * header values that are not text are emptied.
 */
#include "account/proxy_api.hpp"

#include <algorithm>
#include <vector>

#include "account/http_answers.hpp"
#include "core/ascii.hpp"
#include "core/user_agent.hpp"
#include "core/utf8.hpp"
#include "platform/http_client.hpp"

namespace pelmora::account {
namespace {


// Lower-casing a method turns only ASCII letters into ASCII, so the
// mapping below sees every spelling that can match.
std::optional<std::string> http_method(std::string_view method) {
  std::string name = ascii::lower(method);
  if (name == "get") return "GET";
  if (name == "put") return "PUT";
  if (name == "post") return "POST";
  if (name == "delete") return "DELETE";
  return std::nullopt;
}

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); });
}

bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // Tab and bytes above 0x7F pass; CR, LF and the other control bytes are refused, so a value
    // cannot begin a new header line.
    return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || c == 0x7F;
  });
}

// Headers that frame the message or steer the connection stay the HTTP
// client's business.
bool is_reserved_header(const std::string& lower_name) {
  static const char* const reserved[] = {"host", "content-length", "transfer-encoding", "connection",
                                         "expect", "te", "upgrade", "keep-alive", "trailer"};
  for (const char* name : reserved)
    if (lower_name == name) return true;
  // Any name starting with "proxy-" is reserved too, e.g. "proxy-authorization".
  return lower_name.rfind("proxy-", 0) == 0;
}

// An existing entry keeps its place and takes the new value, so the page can replace the default
// user-agent.
void put_header(std::vector<platform::HttpHeader>& headers, std::string lower_name, std::string value) {
  for (auto& header : headers) {
    if (header.name == lower_name) {
      header.value = std::move(value);
      return;
    }
  }
  headers.push_back({std::move(lower_name), std::move(value)});
}

// The page's headers in the byte order of their names; unusable entries
// are left out, and a name met again replaces the earlier value.
void add_page_headers(std::vector<platform::HttpHeader>& headers, const Json& page_headers) {
  if (!page_headers.is_object()) return;
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto it = page_headers.begin(); it != page_headers.end(); ++it)
    if (it.value().is_string()) entries.emplace_back(it.key(), it.value().get<std::string>());
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, value] : entries) {
    if (!is_header_name(name) || !is_header_value(value)) continue;
    // Names are lower-cased after sorting, so "Content-Type" and "content-type" collide and the
    // later in byte order, "content-type", wins.
    std::string lower_name = ascii::lower(name);
    if (is_reserved_header(lower_name)) continue;
    put_header(headers, std::move(lower_name), std::move(value));
  }
}

Json answer_headers(const platform::HttpResponse& response) {
  Json headers = Json::object();
  // Names are lower-cased, so repeats of one name leave the last value.
  for (const auto& header : response.headers)
    // A name with bytes above 0x7F is not a valid header name; it still
    // reaches the page, as text.
    headers[utf8::lossy(ascii::lower(header.name))] = is_header_text(header.value) ? header.value : std::string();
  return headers;
}

}  // namespace

// Rejects control bytes, spaces, backslashes and "#", then checks each "/"-separated segment
// before "?". "%2e" or "%2E" counts as a dot. Example: "a/%2E./b" is refused, while "a/..b"
// passes.
bool is_safe_api_path(std::string_view url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\' || c == '#') return false;
  std::string_view path = url.substr(0, url.find('?'));
  while (true) {
    auto slash = path.find('/');
    std::string_view raw = path.substr(0, slash);
    std::string segment;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%' && i + 2 < raw.size() && raw[i + 1] == '2' && ascii::to_lower(raw[i + 2]) == 'e') {
        segment.push_back('.');
        i += 2;
      } else {
        segment.push_back(raw[i]);
      }
    }
    // Empty segments, as from "//" or a leading "/", are allowed.
    if (segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

Result<Json> proxy_api(const Endpoints& endpoints, const platform::HttpLimits& limits, const ProxyApiCall& call) {
  platform::HttpRequest request;
  request.limits = limits;
  request.proxy = proxy_mode_from_environment();
  auto method = http_method(call.method);
  if (!method) return fail("不支持的HTTP方法");
  if (!is_safe_api_path(call.url)) return fail("不允许的接口地址");
  request.method = *method;
  request.url = endpoints.service_api_base() + "/" + call.url;

  std::vector<platform::HttpHeader> headers = {{"user-agent", launcher_user_agent()}};
  add_page_headers(headers, call.headers);
  // A null body means no body. Any other JSON value is serialised, and content-type defaults to
  // application/json only when the page gave none.
  if (!call.body.is_null()) {
    request.body = call.body.dump();
    bool typed = std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.name == "content-type"; });
    if (!typed) headers.push_back({"content-type", "application/json"});
  }
  request.headers = std::move(headers);

  auto response = platform::http_send(request);
  // Transport failures, and bodies that are not JSON, come back as errors.
  if (!response) return std::move(response).take_error();
  Json result_headers = answer_headers(*response);
  auto data = decode_json_body(response->body);
  if (!data) return std::move(data).take_error();
  Json result = Json::object();
  result["data"] = std::move(*data);
  result["headers"] = std::move(result_headers);
  return result;
}

}  // namespace pelmora::account
