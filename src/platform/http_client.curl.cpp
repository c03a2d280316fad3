/*
 * Performs HTTP requests with libcurl. perform configures one easy handle from the request, points
 * both callbacks at a Transfer record on its own stack and runs the transfer synchronously.
 * on_header rebuilds the headers and status for each response head and decides when the final head
 * has arrived; on_body counts bytes, enforces the size limit and either buffers the body or passes
 * it to the stream handlers. Either callback stops the transfer by returning a count other than
 * the one it was given, leaving a flag or a reason in Transfer for perform to report.
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace pelmora::platform {
namespace {

void init_library() {
  static std::once_flag once;
  // curl_global_init must run before the first handle and is not thread-safe, so call_once makes
  // it happen exactly once per process.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void apply_proxy(CURL* easy, const HttpRequest& request) {
  if (request.proxy == ProxyMode::None) {
    // An empty proxy disables proxy use, and a no-proxy list of * bypasses any proxy the library
    // would take from the environment itself.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    return;
  }
  const auto [proxy, no_proxy] = http_backend::environment_proxy(request.url);
  // In environment mode the variables are passed explicitly; when none is set, the empty strings
  // again mean a direct connection.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  curl_easy_setopt(easy, CURLOPT_NOPROXY, no_proxy ? no_proxy->c_str() : "");
}

// Per-request state shared by perform and both callbacks, which reach it through the user pointer.
struct Transfer {
  const HttpRequest* request = nullptr;
  const HttpStreamHandlers* handlers = nullptr;
  CURL* easy = nullptr;
  HttpResponse response;
  std::chrono::steady_clock::time_point started;
  // head_status belongs to the head being read; response.status is set only when the final head
  // ends.
  long head_status = 0;
  bool head_done = false;
  bool stopped_after_head = false;
  std::optional<std::string> failure;
  std::uint64_t received = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new answer (after a redirect or an interim 1xx) replaces the last.
    t.response.headers.clear();
    auto space = line.find(' ');
    // The three characters after the first space are parsed as the status: "HTTP/1.1 404 Not
    // Found" gives 404, "HTTP/2 200" gives 200, and a line with no space gives 0.
    t.head_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return line.size();
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // An empty line ends a head. A 1xx head, or a 3xx with a Location header while redirects are
  // followed, is followed by another head, so only a head that is neither counts as final, is
  // timed and goes to on_head.
  if (line.empty()) {
    bool interim = t.head_status >= 100 && t.head_status < 200;
    bool redirect = t.request->follow_redirects && t.head_status >= 300 && t.head_status < 400 &&
                    t.response.header("location").has_value();
    if (!interim && !redirect) {
      t.head_done = true;
      t.response.head_time =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t.started);
      t.response.status = t.head_status;
      bool wanted = t.handlers == nullptr || !t.handlers->on_head || t.handlers->on_head(t.response);
      if (t.request->stop_after_head || !wanted) {
        t.stopped_after_head = true;
        // Returning 0 makes libcurl abort with a write error; stopped_after_head tells perform to
        // treat that abort as success.
        return 0;
      }
    }
    return size * count;
  }
  auto colon = line.find(':');
  // Lines without a colon are dropped.
  if (colon == std::string_view::npos) return size * count;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  t.received += chunk.size();
  // The running total is checked before the chunk is used: with a limit of 1000 and chunks of 600,
  // the second chunk fails and only 600 bytes are ever delivered.
  if (t.request->max_body_bytes && t.received > *t.request->max_body_bytes) {
    t.failure = fmt::format("response body exceeds {} bytes", *t.request->max_body_bytes);
    return 0;
  }
  if (t.handlers != nullptr) {
    if (t.handlers->on_chunk && !t.handlers->on_chunk(chunk)) {
      t.failure = "transfer aborted by the receiver";
      return 0;
    }
    if (t.handlers->on_progress) {
      curl_off_t total = -1;
      curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
      // A total of -1 means the length is unknown and is passed on as nullopt.
      t.handlers->on_progress(t.received, total >= 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
    }
  } else {
    // Without handlers the whole body is collected in the response.
    t.response.body.append(chunk);
  }
  return chunk.size();
}

}  // namespace

Result<HttpResponse> http_backend::perform(const HttpRequest& request, const HttpStreamHandlers* handlers) {
  init_library();
  // What the handle points at is declared before it, so that the handle is
  // cleaned up first and never sees them gone.
  char error_buffer[CURL_ERROR_SIZE] = {0};
  Transfer transfer;
  std::unique_ptr<curl_slist, ListDeleter> header_list;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("failed to create the HTTP client");
  CURL* e = easy.get();
  transfer.request = &request;
  transfer.handlers = handlers;
  transfer.easy = e;

  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
  // Stops libcurl from using signals for its timeouts, which a program with several threads needs.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only HTTP and HTTPS are allowed, and redirects below go to HTTPS only, so a redirect can never
  // move to plain HTTP or another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty list makes libcurl offer every encoding it supports and decode the body before
  // on_body sees it.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  if (request.follow_redirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.timeout) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  // The connect timeout and the low-speed time are raised to at least 1 (millisecond and second),
  // because 0 gives libcurl's default or switches the check off instead of the shortest wait.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.limits.connect.count())));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.limits.low_speed_bytes));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max<std::int64_t>(1, request.limits.low_speed_time.count())));
  if (request.user_agent) curl_easy_setopt(e, CURLOPT_USERAGENT, request.user_agent->c_str());
  apply_proxy(e, request);

  const std::string& method = request.method;
  if (method == "GET" && !request.body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
  } else {
    // Also a GET with a body: the body fields alone would make it a POST.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // POSTFIELDS does not copy the data, so the body must outlive the call; the request is borrowed
  // until perform returns.
  if (request.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body->data());
  } else if (method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
  }

  // No "Expect: 100-continue" round trip for bodies.
  std::vector<std::string> lines = {"Expect:"};
  // Without a type of the caller's, a body goes out untyped rather than as
  // a form, which the HTTP library would claim by default.
  bool typed = false;
  for (const auto& header : request.headers) typed = typed || ascii::iequals(header.name, "Content-Type");
  // A header name followed by a bare colon makes libcurl leave out the header it would add itself.
  if (!typed) lines.push_back("Content-Type:");
  for (const auto& header : request.headers)
    lines.push_back(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  // The unique_ptr owns the list until an append fails; release before reset hands the head
  // returned by append to it without freeing the list that head still belongs to.
  for (const auto& line : lines) {
    curl_slist* next = curl_slist_append(header_list.get(), line.c_str());
    if (next == nullptr) return fail("failed to build the request headers");
    header_list.release();
    header_list.reset(next);
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get());

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

  transfer.started = std::chrono::steady_clock::now();
  CURLcode code = curl_easy_perform(e);
  // A write error after stopping at the head is the expected abort; any other error reports the
  // callback's own reason first, then libcurl's detailed buffer, then the generic text for the
  // code.
  if (code != CURLE_OK && !(transfer.stopped_after_head && code == CURLE_WRITE_ERROR)) {
    if (transfer.failure) return fail(*transfer.failure);
    return fail(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  }
  // The status libcurl reports replaces the one parsed from the head.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  // If on_header never saw a final head, head_time falls back to the time of the whole transfer.
  if (!transfer.head_done)
    transfer.response.head_time =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - transfer.started);
  return std::move(transfer.response);
}

}  // namespace pelmora::platform
