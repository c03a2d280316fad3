#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "http_server.hpp"

namespace pelmora::test_host {

// The outside web services as the tests play them: one canned answer per
// path (the service API's `/frp/api/<endpoint>`, the update document, ...),
// loaded from a fixture file and changed by the tests while the host runs.
class FakeService {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };

  // Reads {"<path>": {"status", "headers", "body"}} (body: any JSON; a text
  // body is sent as it is).
  void load(const Json& fixtures);
  void set(const std::string& path, const Json& fixture);

  std::optional<Answer> find(const std::string& path) const;
  HttpResponse respond(const HttpRequest& request) const;

 private:
  static Answer parse(const Json& fixture);

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Answer>> answers_;
};

}  // namespace pelmora::test_host
