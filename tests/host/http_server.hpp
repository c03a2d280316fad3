#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.hpp"

namespace pelmora::test_host {

struct HttpRequest {
  std::string method;
  std::string target;  // path with query
  std::string path;    // without the query
  std::string query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& name) const;
  // The decoded value of a query parameter, or empty.
  std::string query_value(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// A connection kept open for an event stream; `send` is false once the peer
// has gone.
class StreamWriter {
 public:
  // The connection stays its server's; once a send has failed, none is tried.
  explicit StreamWriter(const platform::Socket& socket) : socket_(socket) {}
  bool send(const std::string& bytes);

 private:
  std::mutex mutex_;
  const platform::Socket& socket_;
  bool open_ = true;
};

// A small HTTP/1.1 server on 127.0.0.1 for the test host: one thread per
// connection, one request per connection. A handler either answers or takes
// the connection over as an event stream (the handler then blocks until the
// stream ends).
class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  using StreamHandler = std::function<void(const HttpRequest&, std::shared_ptr<StreamWriter>)>;

  HttpServer(Handler handler, StreamHandler stream_handler, std::function<bool(const HttpRequest&)> is_stream);
  ~HttpServer();

  // Listens on 127.0.0.1 at a port the system picks; returns it, or 0.
  std::uint16_t start();
  void stop();

 private:
  void accept_loop();
  void serve(platform::Socket socket);

  Handler handler_;
  StreamHandler stream_handler_;
  std::function<bool(const HttpRequest&)> is_stream_;
  platform::Socket listener_;
  platform::Waker stop_;
  std::atomic<bool> running_{false};
  std::thread acceptor_;
};

std::string reason_phrase(int status);

}  // namespace pelmora::test_host
