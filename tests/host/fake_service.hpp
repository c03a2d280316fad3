#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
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
    bool held = false;
    std::string address;  // the fixture's own "path" or "path?query"
  };

  // Reads {"<path or path?query>": {"status", "headers", "body", "delayMs",
  // "held"}} (body: any JSON; a text body is sent as it is; delayMs holds
  // the answer back; held: true holds it until release(address), so that a
  // test decides when it comes rather than a clock).
  void load(const Json& fixtures);
  // A fixture file, or every "*.json" of a folder in name order (a later
  // file's address replaces an earlier one's).
  Status load_from(const std::filesystem::path& place);
  void set(const std::string& address, const Json& fixture);
  // Lets the answers held at `address` go, now and from now on (until the
  // fixture is set again).
  void release(const std::string& address);

  std::optional<Answer> find(const std::string& path, const std::string& query = "") const;
  HttpResponse respond(const HttpRequest& request) const;

 private:
  static Answer parse(const Json& fixture);

  mutable std::mutex mutex_;
  mutable std::condition_variable released_changed_;
  std::vector<std::pair<std::string, Answer>> answers_;
  std::set<std::string> released_;
};

}  // namespace pelmora::test_host
