/*
 * Runs the connection test. Five targets built from the configured endpoints are requested one
 * after another, using the proxy mode taken from the environment. Each result is appended to the
 * report in that order.
 */
#include "network/network_test.hpp"

#include <chrono>

#include "account/http_answers.hpp"
#include "platform/http_client.hpp"

namespace pelmora::network {

Result<Json> test_network_connection(const account::Endpoints& endpoints, NetworkChecks& checks) {
  const platform::ProxyMode proxy = account::proxy_mode_from_environment();
  const struct {
    const char* name;
    std::string url;
  } targets[] = {
      {"Pelmora API", endpoints.dev_api + "/frp/api/getUserInfo"},
      {"Baidu", endpoints.search_site},
      {"QOVA API", endpoints.maker_api},
      {"GitHub", endpoints.code_hosting_api},
      {"Google DNS", endpoints.public_dns},
  };
  Json report = Json::object();
  // True when the environment's proxy mode is None, so the requests go direct.
  report["bypass_proxy"] = proxy == platform::ProxyMode::None;
  report["tests"] = Json::array();
  for (const auto& target : targets) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = target.url;
    request.proxy = proxy;
    request.timeout = checks.timing.network_test_timeout;
    request.stop_after_head = true;
    const auto started = std::chrono::steady_clock::now();
    auto response = platform::http_send(request);
    // Latency is the wall time around the whole send, so it is recorded for failed requests as
    // well as for answers.
    auto latency =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    Json entry = Json::object();
    entry["name"] = target.name;
    entry["url"] = target.url;
    entry["success"] = response.ok();
    // An entry carries either the HTTP status or the error text, never both.
    if (response)
      entry["status"] = response->status;
    else
      entry["error"] = response.error();
    entry["latency_ms"] = latency;
    report["tests"].push_back(std::move(entry));
  }
  return report;
}

}  // namespace pelmora::network
