/*
 * Measures TCP connect latency to a host. The name is resolved and only the first address is used.
 * Connections are then opened to it repeatedly within the time budget, with a pause after each.
 * summarise_ping turns the recorded attempts into the answer object, whose messages for the page
 * are in Chinese.
 */
#include "network/tcp_ping.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/socket.hpp"

namespace pelmora::network {
namespace {

using Clock = platform::Clock;

Json unmeasured(std::string message) {
  Json answer = Json::object();
  answer["latency_ms"] = nullptr;
  answer["message"] = std::move(message);
  answer["success"] = false;
  return answer;
}

}  // namespace

Json summarise_ping(const std::vector<PingAttempt>& recorded) {
  // In tcp_ping this happens only when the budget allows no attempt at all.
  if (recorded.empty()) return unmeasured("未能执行任何测试");
  std::vector<std::uint64_t> counted;
  for (const auto& attempt : recorded)
    if (attempt) counted.push_back(*attempt);
  Json answer = Json::object();
  if (counted.empty()) {
    // Every attempt failed: latency is 0 rather than null here, and both counts are still
    // reported.
    answer["latency_ms"] = 0;
    answer["message"] = "所有连接测试均失败";
    answer["success"] = false;
    answer["successful_tests"] = 0;
    answer["total_tests"] = recorded.size();
    return answer;
  }
  // A 128-bit sum of 64-bit samples cannot overflow for any vector size. The average is truncated,
  // so 10, 11 and 11 ms give 10.
  unsigned __int128 sum = 0;
  for (auto t : counted) sum += t;
  auto average = static_cast<std::uint64_t>(sum / counted.size());
  auto [low, high] = std::minmax_element(counted.begin(), counted.end());
  answer["latency_ms"] = average;
  answer["max_latency"] = *high;
  answer["message"] = fmt::format("测试完成，平均延迟 {}ms (最小: {}ms, 最大: {}ms)", average, *low, *high);
  answer["min_latency"] = *low;
  answer["success"] = true;
  answer["successful_tests"] = counted.size();
  answer["total_tests"] = recorded.size();
  return answer;
}

Json tcp_ping(NetworkChecks& checks, const std::string& host, std::uint16_t port) {
  checks.console.print(fmt::format("tcp_ping called with host: {}, port: {}", host, port));
  // The system resolver would take an empty name for this machine or wait
  // on the network for it.
  if (host.empty()) return unmeasured("地址解析失败: 主机名为空");
  auto addresses = platform::resolve_tcp(host, port);
  if (!addresses) return unmeasured(fmt::format("地址解析失败: {}", addresses.error()));
  if (addresses->empty()) {
    checks.console.print("No valid address found");
    return unmeasured("未能解析到有效的地址");
  }
  const platform::SocketAddress& address = addresses->front();
  checks.console.print(fmt::format("Using address: {}", address.text()));

  // The timing is copied once, so the whole run uses one set of values.
  const NetworkCheckTiming timing = checks.timing;
  std::vector<PingAttempt> recorded;
  const auto started = Clock::now();
  // The budget is checked only before an attempt, so an attempt that starts just before it runs
  // out still connects and pauses in full.
  while (Clock::now() - started < timing.ping_budget) {
    const auto attempt = Clock::now();
    auto connection = platform::connect_within(address, timing.ping_connect_timeout);
    if (!connection) {
      checks.console.print(fmt::format("Connection failed: {}", connection.error()));
      recorded.push_back(std::nullopt);
    } else {
      recorded.push_back(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - attempt).count()));
    }
    // The connection stays open through the pause and closes after it.
    std::this_thread::sleep_for(timing.ping_pause);
  }
  Json answer = summarise_ping(recorded);
  // success is true only on the averaged path, where latency_ms holds an unsigned number.
  if (answer["success"] == true)
    checks.console.print(
        fmt::format("Connection successful, average latency: {}ms", answer["latency_ms"].get<std::uint64_t>()));
  return answer;
}

}  // namespace pelmora::network
