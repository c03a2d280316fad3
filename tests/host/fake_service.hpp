#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "http_server.hpp"

namespace pelmora::test_host {

// The outside web services as the tests play them: one canned answer per
// address (the service API's `/frp/api/<endpoint>`, the update document,
// "/commonQuery/get?key=help_info", ...), loaded from fixture files and
// changed by the tests while the host runs. A request is answered by the
// fixture of its "path?query" first, then by that of its path.
class FakeService {
 public:
  struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delay_ms = 0;
  };

  // Reads {"<path or path?query>": {"status", "headers", "body", "delayMs"}}
  // (body: any JSON; a text body is sent as it is; delayMs holds the answer
  // back).
  void load(const Json& fixtures);
  // A fixture file, or every "*.json" of a folder in name order (a later
  // file's address replaces an earlier one's).
  Status load_from(const std::filesystem::path& place);
  void set(const std::string& address, const Json& fixture);

  std::optional<Answer> find(const std::string& path, const std::string& query = "") const;
  HttpResponse respond(const HttpRequest& request) const;

 private:
  static Answer parse(const Json& fixture);

  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Answer>> answers_;
};

}  // namespace pelmora::test_host
