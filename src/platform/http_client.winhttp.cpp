#include "platform/http_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "platform/win32_text.hpp"

// HTTP through the system's WinHTTP: its TLS verifies certificates against
// the system's store. Redirects are followed here, not by WinHTTP, so that
// they lead to HTTPS addresses only, as on the other systems.
namespace pelmora::platform {
namespace {

using Clock = std::chrono::steady_clock;
using win32::narrow;
using win32::widen;

constexpr int kMaxRedirects = 10;

struct InternetDeleter {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

// The parts of an absolute http(s) address.
struct Address {
  bool https = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // with the query
};

std::optional<Address> crack(const std::string& url) {
  std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
  Address address;
  address.https = parts.nScheme == INTERNET_SCHEME_HTTPS;
  address.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  address.port = parts.nPort;
  address.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  address.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (address.path.empty() || address.path.front() != L'/') address.path.insert(0, L"/");
  if (address.host.empty()) return std::nullopt;
  return address;
}

// `location` of a redirect read against the address it came from.
std::string resolve_location(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  const auto scheme_end = base.find("://");
  const auto authority_end = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, authority_end);
  if (location.rfind("//", 0) == 0) return base.substr(0, scheme_end + 1) + location;
  if (!location.empty() && location.front() == '/') return origin + location;
  std::string path = authority_end == std::string::npos ? "/" : base.substr(authority_end);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// A proxy named by the environment as "host:port" (a scheme in front is
// dropped; WinHTTP speaks to HTTP proxies only).
std::wstring proxy_name(std::string value) {
  if (auto at = value.find("://"); at != std::string::npos) value = value.substr(at + 3);
  while (!value.empty() && value.back() == '/') value.pop_back();
  return widen(value);
}

// "a.example,.b.example" from no_proxy as WinHTTP's bypass list: entries
// separated by ";", "*." for a domain and its hosts, "<local>" for names
// without a dot.
std::wstring bypass_list(const std::string& no_proxy) {
  std::wstring list;
  std::size_t start = 0;
  while (start <= no_proxy.size()) {
    auto end = no_proxy.find(',', start);
    std::string entry = trimmed(no_proxy.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!entry.empty()) {
      if (entry.front() == '.') entry = "*" + entry;
      if (!list.empty()) list += L";";
      list += widen(entry);
      if (entry != "*" && entry.front() != '*') list += L";*." + widen(entry);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return list;
}

struct Session {
  Internet handle;
  std::string error;
};

Session open_session(const HttpRequest& request) {
  const std::wstring agent = request.user_agent ? widen(*request.user_agent) : std::wstring();
  const wchar_t* agent_text = request.user_agent ? agent.c_str() : nullptr;
  Session session;
  if (request.proxy == ProxyMode::None) {
    session.handle.reset(
        ::WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  } else {
    const auto [proxy, no_proxy] = http_backend::environment_proxy(request.url);
    if (proxy) {
      const std::wstring name = proxy_name(*proxy);
      const std::wstring bypass = no_proxy ? bypass_list(*no_proxy) : std::wstring();
      session.handle.reset(::WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_NAMED_PROXY, name.c_str(),
                                         bypass.empty() ? WINHTTP_NO_PROXY_BYPASS : bypass.c_str(), 0));
    } else {
      // The system's own settings; older systems know only the registry's.
      session.handle.reset(::WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                         WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session.handle)
        session.handle.reset(::WinHttpOpen(agent_text, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, 0));
    }
  }
  if (!session.handle) session.error = fmt::format("failed to create the HTTP client: {}", win32::last_error_text());
  return session;
}

// Milliseconds left before `deadline`, at least 1; 0 (no limit) without one.
int milliseconds_left(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return 0;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 0x7fffffff));
}

// The smaller of what the request has left (0: no limit) and `limit`, in
// milliseconds of at least 1.
int within(int whole, std::chrono::milliseconds limit) {
  const int own = static_cast<int>(std::clamp<long long>(limit.count(), 1, 0x7fffffff));
  return whole > 0 ? std::min(whole, own) : own;
}

// WinHTTP knows no lowest speed, only how long one call may wait: a body
// that keeps trickling in would never end. The bytes of each stretch of
// `low_speed_time` are counted, and a stretch that brought fewer than the
// limit asks for ends the transfer.
class SpeedWindow {
 public:
  explicit SpeedWindow(const HttpLimits& limits) : limits_(limits), started_(Clock::now()) {}

  // Counts `bytes`; false once a whole stretch was too slow.
  bool add(std::uint64_t bytes) {
    bytes_ += bytes;
    const auto now = Clock::now();
    if (now - started_ < limits_.low_speed_time) return true;
    const auto seconds = std::chrono::duration<double>(now - started_).count();
    if (static_cast<double>(bytes_) < static_cast<double>(limits_.low_speed_bytes) * seconds) return false;
    started_ = now;
    bytes_ = 0;
    return true;
  }

  std::string too_slow_text() const {
    return fmt::format("Operation too slow. Less than {} bytes/sec transferred the last {} seconds",
                       limits_.low_speed_bytes, limits_.low_speed_time.count());
  }

 private:
  const HttpLimits& limits_;
  Clock::time_point started_;
  std::uint64_t bytes_ = 0;
};

// The texts of the failures a caller may meet, worded as on the other
// systems; anything else is the system's description.
std::string failure_text(DWORD code, const Address& address, Clock::time_point started) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // what WinHTTP reports on some systems
      return fmt::format("Operation timed out after {} milliseconds", elapsed);
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED:
      return fmt::format("Failed to connect to {} port {} after {} ms: Couldn't connect to server", narrow(address.host),
                         address.port, elapsed);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return fmt::format("Could not resolve host: {}", narrow(address.host));
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection reset by peer";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "Received an invalid HTTP answer";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return fmt::format("SSL certificate problem (os error {})", code);
    default:
      return win32::error_text(code);
  }
}

std::wstring query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The bytes of a header as they came: WinHTTP widens them through the ANSI
// code page, and the same code page gives them back. Callers judge whether
// they are text, as on the other systems.
std::string bytes_of(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// The answer's headers in the order received, as bytes.
std::vector<HttpHeader> answer_headers(HINTERNET request) {
  const std::wstring raw = query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
  std::vector<HttpHeader> headers;
  std::size_t at = raw.find(L"\r\n");  // after the status line
  while (at != std::wstring::npos && at + 2 < raw.size()) {
    at += 2;
    auto end = raw.find(L"\r\n", at);
    std::wstring_view line(raw.data() + at, (end == std::wstring::npos ? raw.size() : end) - at);
    at = end;
    auto colon = line.find(L':');
    if (line.empty() || colon == std::wstring_view::npos) continue;
    std::wstring_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == L' ' || value.front() == L'\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == L' ' || value.back() == L'\t')) value.remove_suffix(1);
    headers.push_back({bytes_of(line.substr(0, colon)), bytes_of(value)});
  }
  return headers;
}

struct Exchange {
  Internet connection;
  Internet request;
};

}  // namespace

Result<HttpResponse> http_backend::perform(const HttpRequest& request, const HttpStreamHandlers* handlers) {
  const auto started = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = started + *request.timeout;

  Session session = open_session(request);
  if (!session.handle) return fail(session.error);
  // Opt in to compressed answers where the system decodes them.
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
  ::WinHttpSetOption(session.handle.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);

  std::string url = request.url;
  std::string method = request.method;
  bool with_body = request.body.has_value();
  for (int redirects = 0;; ++redirects) {
    auto address = crack(url);
    if (!address) return fail(fmt::format("URL rejected: Malformed input to a URL function: {}", url));

    // Each call waits no longer than the request has left; name resolution
    // and connecting no longer than the connect limit, and a send or a wait
    // for the answer no longer than the stall limit.
    const int whole = milliseconds_left(deadline);
    const int connect = within(whole, request.limits.connect);
    const int stalled = within(whole, request.limits.low_speed_time);
    ::WinHttpSetTimeouts(session.handle.get(), connect, connect, stalled, stalled);

    Exchange exchange;
    exchange.connection.reset(::WinHttpConnect(session.handle.get(), address->host.c_str(), address->port, 0));
    if (!exchange.connection) return fail(failure_text(::GetLastError(), *address, started));
    const std::wstring verb = widen(method);
    exchange.request.reset(::WinHttpOpenRequest(exchange.connection.get(), verb.c_str(), address->path.c_str(), nullptr,
                                                WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                address->https ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange.request) return fail(failure_text(::GetLastError(), *address, started));
    HINTERNET handle = exchange.request.get();
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // The wait for the answer's head has a limit of its own (90 s unless
    // set), apart from the receive time-out of each read.
    DWORD head_wait = static_cast<DWORD>(stalled);
    ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &head_wait, sizeof head_wait);

    std::wstring header_lines;
    for (const auto& header : request.headers)
      header_lines += widen(header.name) + L": " + widen(header.value) + L"\r\n";
    if (!header_lines.empty() &&
        !::WinHttpAddRequestHeaders(handle, header_lines.c_str(), static_cast<DWORD>(header_lines.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return fail(fmt::format("failed to build the request headers: {}", win32::last_error_text()));

    const std::string* body = with_body ? &*request.body : nullptr;
    const DWORD body_size = body ? static_cast<DWORD>(body->size()) : 0;
    if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                              body ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA, body_size, body_size, 0) ||
        !::WinHttpReceiveResponse(handle, nullptr))
      return fail(failure_text(::GetLastError(), *address, started));

    HttpResponse response;
    DWORD status = 0, size = sizeof status;
    ::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                          &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<long>(status);
    response.headers = answer_headers(handle);

    if (request.follow_redirects && status >= 300 && status < 400 && status != 304) {
      if (auto location = response.header("location")) {
        if (redirects >= kMaxRedirects) return fail(fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
        std::string next = resolve_location(url, *location);
        if (!ascii::iequals(next.substr(0, 8), "https://"))
          return fail(fmt::format("Protocol \"{}\" not supported or disabled", next.substr(0, next.find(':'))));
        // As browsers do: a POST that is moved, and every 303, go on as GET.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
          if (method != "HEAD") method = "GET";
          with_body = false;
        }
        url = std::move(next);
        continue;
      }
    }

    response.head_time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    const bool wanted = handlers == nullptr || !handlers->on_head || handlers->on_head(response);
    if (request.stop_after_head || !wanted || method == "HEAD") return response;

    std::optional<std::uint64_t> total;
    if (auto length = response.header("content-length")) {
      try {
        total = std::stoull(*length);
      } catch (const std::exception&) {
      }
    }
    std::uint64_t received = 0;
    SpeedWindow speed(request.limits);
    std::string buffer(65536, '\0');
    for (;;) {
      if (deadline && Clock::now() >= *deadline) return fail(failure_text(ERROR_WINHTTP_TIMEOUT, *address, started));
      int left = within(milliseconds_left(deadline), request.limits.low_speed_time);
      ::WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left);
      // Waits for some bytes, then reads what has come: a read of a whole
      // buffer could wait for it to fill (Wine's does), past the stall limit.
      DWORD available = 0;
      if (!::WinHttpQueryDataAvailable(handle, &available)) {
        const DWORD code = ::GetLastError();
        if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && !(deadline && Clock::now() >= *deadline))
          return fail(speed.too_slow_text());
        return fail(failure_text(code, *address, started));
      }
      const DWORD wanted = available == 0 ? 1 : std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      DWORD got = 0;
      if (!::WinHttpReadData(handle, buffer.data(), wanted, &got)) {
        const DWORD code = ::GetLastError();
        if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && !(deadline && Clock::now() >= *deadline))
          return fail(speed.too_slow_text());
        return fail(failure_text(code, *address, started));
      }
      if (got == 0) break;
      if (!speed.add(got)) return fail(speed.too_slow_text());
      std::string_view chunk(buffer.data(), got);
      received += got;
      if (request.max_body_bytes && received > *request.max_body_bytes)
        return fail(fmt::format("response body exceeds {} bytes", *request.max_body_bytes));
      if (handlers != nullptr) {
        if (handlers->on_chunk && !handlers->on_chunk(chunk)) return fail("transfer aborted by the receiver");
        if (handlers->on_progress) handlers->on_progress(received, total);
      } else {
        response.body.append(chunk);
      }
    }
    // WinHTTP ends a body that the server cut short without an error; the
    // declared length tells.
    if (total && received < *total)
      return fail(fmt::format("transfer closed with {} bytes remaining to read", *total - received));
    return response;
  }
}

}  // namespace pelmora::platform
