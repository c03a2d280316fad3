/*
 * Changes and reads the log-on start entry through an AutostartStore and retries failures. Each
 * public call builds its own AttemptBudget: every failed attempt costs one of three, a pause
 * follows each failure but the last, and the last failure's text becomes the returned error.
 * toggle_auto_start reads before it writes and reads again afterwards. check_auto_start accepts a
 * state only when two readings agree. debug_auto_start takes five readings without retrying and
 * reports them, with a timestamp from rfc3339_utc.
 */
#include "system/autostart.hpp"

#include <fmt/format.h>

#include "core/build_platform.hpp"

#include <cstdint>
#include <optional>

namespace pelmora::system {
namespace {

using std::chrono::milliseconds;

// The attempts of one call: every failure takes one; the call ends with the
// failure that uses up the last.
class AttemptBudget {
 public:
  // True when another attempt may begin after `pause`.
  bool retry_after(const Sleeper& sleep, milliseconds pause) {
    // Starting at 3, the first two failures leave 2 and 1, so each pauses and allows a retry; the
    // third reaches 0 and ends the call. That gives three attempts and two pauses.
    if (--left_ <= 0) return false;
    sleep(pause);
    return true;
  }

 private:
  std::int32_t left_ = 3;
};

// Spelling of a state in the toggle's mismatch message.
std::string_view word(bool state) { return state ? "true" : "false"; }

}  // namespace

Status toggle_auto_start(platform::AutostartStore& store, bool enable, const Sleeper& sleep) {
  constexpr milliseconds kRetryWait{500};
  AttemptBudget budget;
  while (true) {
    std::string failure;
    if (auto state = store.is_enabled(); !state) {
      failure = fmt::format("检查状态失败: {}", state.error());
    } else if (*state == enable) {
      // Already in the wanted state, so nothing is written.
      return {};
    } else if (auto changed = enable ? store.enable() : store.disable(); !changed) {
      failure = fmt::format("{}: {}", enable ? "启用失败" : "禁用失败", changed.error());
    } else {
      // The read-back follows a 200 ms pause; a read-back that still differs from the target
      // counts as a failed attempt.
      sleep(milliseconds(200));
      auto after = store.is_enabled();
      if (!after) failure = fmt::format("验证状态失败: {}", after.error());
      else if (*after == enable) return {};
      else failure = fmt::format("操作未生效: 目标状态 {} 但当前状态为 {}", word(enable), word(*after));
    }
    if (!budget.retry_after(sleep, kRetryWait)) return fail(std::move(failure));
  }
}

Result<bool> check_auto_start(platform::AutostartStore& store, const Sleeper& sleep) {
  constexpr milliseconds kRetryWait{200};
  AttemptBudget budget;
  while (true) {
    std::string failure;
    if (auto first = store.is_enabled(); !first) {
      failure = fmt::format("检查状态失败: {}", first.error());
    } else {
      sleep(milliseconds(100));
      auto second = store.is_enabled();
      if (!second) failure = fmt::format("第二次检查失败: {}", second.error());
      else if (*first == *second) return *first;
      else failure = "状态不稳定，请重试";
    }
    if (!budget.retry_after(sleep, kRetryWait)) return fail(std::move(failure));
  }
}

Json debug_auto_start(platform::AutostartStore& store, const Sleeper& sleep,
                      std::chrono::system_clock::time_point started) {
  Json checks = Json::array();
  std::vector<bool> readings;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    auto state = store.is_enabled();
    // Members in name order.
    Json check = Json::object();
    check["attempt"] = attempt;
    if (state) {
      check["enabled"] = *state;
      check["success"] = true;
      readings.push_back(*state);
    } else {
      check["enabled"] = nullptr;
      check["error"] = state.error();
      check["success"] = false;
    }
    checks.push_back(std::move(check));
    // Four 100 ms pauses separate the five readings; a failed reading does not stop the series.
    if (attempt < 5) sleep(milliseconds(100));
  }
  // consistent needs at least three successful readings, all equal to the first. With fewer,
  // final_state is null. With three or more, final_state is the first successful reading, even
  // when later ones disagree.
  const bool enough = readings.size() >= 3;
  bool consistent = enough;
  for (bool reading : readings) consistent = consistent && reading == readings.front();

  Json report = Json::object();
  report["checks"] = std::move(checks);
  report["consistent"] = consistent;
  report["final_state"] = enough ? Json(readings.front()) : Json(nullptr);
  report["platform"] = kOsWord;
  report["timestamp"] = rfc3339_utc(started);
  return report;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point moment) {
  using namespace std::chrono;
  const auto nanos = duration_cast<nanoseconds>(moment.time_since_epoch());
  // floor rounds toward negative infinity, so for times before the epoch the fraction stays
  // non-negative.
  auto seconds = floor<std::chrono::seconds>(nanos);
  auto fraction = nanos - seconds;
  // The calendar of <chrono>, not the C library's (gmtime_r is not on every
  // system, gmtime not safe across threads).
  const auto day = floor<days>(sys_seconds(seconds));
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{sys_seconds(seconds) - day};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 time.hours().count(), time.minutes().count(), time.seconds().count());
  const auto ns = fraction.count();
  // The shortest exact fraction is chosen: 250000000 ns gives ".250", 1500000 gives ".001500", 7
  // gives ".000000007", and zero adds nothing.
  if (ns % 1'000'000 == 0 && ns != 0) text += fmt::format(".{:03}", ns / 1'000'000);
  else if (ns % 1'000 == 0 && ns != 0) text += fmt::format(".{:06}", ns / 1'000);
  else if (ns != 0) text += fmt::format(".{:09}", ns);
  return text + "+00:00";
}

}  // namespace pelmora::system
