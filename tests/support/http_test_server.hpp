#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.hpp"

namespace pelmora::testing {

struct TestHeader {
  std::string name;
  std::string value;
};

struct TestRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target up to "?"
  std::string query;   // after "?", without it
  std::vector<TestHeader> headers;
  std::string body;

  // The first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The decoded value of one query parameter.
  std::optional<std::string> query_value(std::string_view key) const;
};

struct TestResponse {
  int status = 200;
  std::vector<TestHeader> headers;
  std::string body;
  // When not empty, the body goes out with chunked transfer coding, one
  // chunk each (and `body` is ignored).
  std::vector<std::string> chunks;
  // Sent without Content-Length; the end of the body is the closed connection.
  bool omit_content_length = false;
  // When set, exactly these bytes go out and the connection closes: for
  // answers that are cut short or malformed.
  std::optional<std::string> raw;
  // Waited before anything is sent.
  std::chrono::milliseconds delay{0};

  static TestResponse text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
  static TestResponse json(std::string body, int status = 200);
};

// An HTTP/1.1 server on 127.0.0.1 with a free port, one thread per
// connection, one answer per connection. Routes match the method and the
// path; anything else gets 404. Every request is recorded.
class HttpTestServer {
 public:
  using Handler = std::function<TestResponse(const TestRequest&)>;

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string base_url() const;

  // Adds or replaces the handler of `method` + `path`.
  void route(const std::string& method, const std::string& path, Handler handler);
  void route(const std::string& method, const std::string& path, TestResponse fixed);

  std::vector<TestRequest> requests() const;
  std::size_t request_count() const;

 private:
  void accept_loop();
  void serve(platform::Socket socket);
  TestResponse answer(const TestRequest& request);

  platform::Socket listener_;
  // Wakes the acceptor and every connection's waits when the server goes.
  platform::Waker stop_;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::vector<TestRequest> requests_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::thread acceptor_;
};

}  // namespace pelmora::testing
