/*
 * Tests the auto-start helpers against a scripted store and a sleeper that only records pauses, so
 * every retry and wait can be checked without real delays. ScriptedStore hands out readings and
 * change results in script order and logs each call, and RecordingSleeper logs the pause lengths
 * the helper asks for. Each table case builds a fresh store and sleeper, runs toggle_auto_start,
 * check_auto_start or debug_auto_start once, and compares the result, the call log and the pause
 * list. The last test checks the timestamp text that the debug report uses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "platform/autostart.hpp"
#include "support/core_fixture.hpp"
#include "support/temp_dir.hpp"
#include "system/autostart.hpp"

namespace pelmora {
namespace {

using std::chrono::milliseconds;

// Readings and changes follow a script; every call is recorded. A reading
// is "t", "f" or an error text; a change is "" (success) or an error text.
// Past the end of a script the last entry repeats.
class ScriptedStore : public platform::AutostartStore {
 public:
  // The default change script {""} makes every enable and disable succeed. Each script needs at
  // least one entry, because next() indexes its last element.
  ScriptedStore(std::vector<std::string> readings, std::vector<std::string> changes = {""})
      : readings_(std::move(readings)), changes_(std::move(changes)) {}

  Status enable() override { return change("enable"); }
  Status disable() override { return change("disable"); }
  // Logs "read" before consuming a reading, so failed readings show up in the call log too.
  Result<bool> is_enabled() override {
    calls.push_back("read");
    const std::string& r = next(readings_, read_index_);
    if (r == "t") return true;
    if (r == "f") return false;
    return fail(r);
  }

  std::vector<std::string> calls;

 private:
  // Enable and disable share one change script and one index, so {"busy", ""} fails the first
  // change of either kind and lets every later one succeed.
  Status change(const char* what) {
    calls.push_back(what);
    const std::string& c = next(changes_, change_index_);
    if (c.empty()) return {};
    return fail(c);
  }
  // Clamps the index to the last entry but still advances it: with {"f", "t"} the readings go f,
  // t, t, t.
  static const std::string& next(const std::vector<std::string>& script, std::size_t& index) {
    const std::string& entry = script[std::min(index, script.size() - 1)];
    ++index;
    return entry;
  }

  std::vector<std::string> readings_, changes_;
  // The two indexes are separate, so changes never use up readings.
  std::size_t read_index_ = 0, change_index_ = 0;
};

// Records each requested pause in milliseconds instead of sleeping. The returned function captures
// this, so the sleeper must outlive the call that uses it.
struct RecordingSleeper {
  std::vector<int> waits;
  system::Sleeper function() {
    return [this](milliseconds pause) { waits.push_back(static_cast<int>(pause.count())); };
  }
};

// The cases pin the retry shape: at most three attempts, each starting with a read; a 200 ms wait
// before the verification read; 500 ms between attempts; and no wait after the last one. For
// example, "entry never changes" runs read, enable, 200, read, 500 three times, minus the final
// 500.
TEST(ToggleAutoStart, Scenarios) {
  struct Case {
    const char* label;
    bool enable;
    std::vector<std::string> readings, changes;
    std::optional<std::string> error;
    std::vector<std::string> calls;
    std::vector<int> waits;
  };
  // A failed change skips the 200 ms verification wait and goes straight to the 500 ms retry wait,
  // as "disable fails every time" shows with waits {500, 500}.
  const Case cases[] = {
      {"already in the wanted state", true, {"t"}, {""}, std::nullopt, {"read"}, {}},
      {"enable then verified", true, {"f", "t"}, {""}, std::nullopt, {"read", "enable", "read"}, {200}},
      {"disable then verified", false, {"t", "f"}, {""}, std::nullopt, {"read", "disable", "read"}, {200}},
      {"change visible only after the retry wait", true, {"f", "f", "t"}, {""}, std::nullopt,
       {"read", "enable", "read", "read"}, {200, 500}},
      {"readings always fail", true, {"denied"}, {""}, "检查状态失败: denied",
       {"read", "read", "read"}, {500, 500}},
      {"entry never changes", true, {"f"}, {""}, "操作未生效: 目标状态 true 但当前状态为 false",
       {"read", "enable", "read", "read", "enable", "read", "read", "enable", "read"},
       {200, 500, 200, 500, 200}},
      {"disable fails every time", false, {"t"}, {"locked"}, "禁用失败: locked",
       {"read", "disable", "read", "disable", "read", "disable"}, {500, 500}},
      {"enable fails, then works", true, {"f", "f", "t"}, {"busy", ""}, std::nullopt,
       {"read", "enable", "read", "enable", "read"}, {500, 200}},
      {"verification reading fails every time", true, {"f", "gone", "f", "gone", "f", "gone"}, {""},
       "验证状态失败: gone", {"read", "enable", "read", "read", "enable", "read", "read", "enable", "read"},
       {200, 500, 200, 500, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedStore store(c.readings, c.changes);
    RecordingSleeper sleeper;
    auto status = system::toggle_auto_start(store, c.enable, sleeper.function());
    if (c.error) {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), *c.error);
    } else {
      EXPECT_TRUE(status.ok()) << status.error();
    }
    // The call log and the pause list are compared in full, so an extra read or wait fails the
    // case even when the status matches.
    EXPECT_EQ(store.calls, c.calls);
    EXPECT_EQ(sleeper.waits, c.waits);
  }
}

// Each attempt reads twice with 100 ms between, and attempts are 200 ms apart. A failed first read
// skips the 100 ms pause: "readings always fail" waits only {200, 200}.
TEST(CheckAutoStart, Scenarios) {
  struct Case {
    const char* label;
    std::vector<std::string> readings;
    Result<bool> expected;
    std::vector<int> waits;
  };
  // "settles on the second attempt" traces t, 100, f (disagree), 200, f, 100, f (agree), so the
  // answer is false.
  const Case cases[] = {
      {"stable on", {"t"}, true, {100}},
      {"stable off", {"f"}, false, {100}},
      {"readings always fail", {"denied"}, fail("检查状态失败: denied"), {200, 200}},
      {"second reading fails every time", {"t", "x", "t", "x", "t", "x"}, fail("第二次检查失败: x"),
       {100, 200, 100, 200, 100}},
      {"answer changes at every reading", {"t", "f", "t", "f", "t", "f"}, fail("状态不稳定，请重试"),
       {100, 200, 100, 200, 100}},
      {"settles on the second attempt", {"t", "f", "f", "f"}, false, {100, 200, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedStore store(c.readings);
    RecordingSleeper sleeper;
    auto answer = system::check_auto_start(store, sleeper.function());
    ASSERT_EQ(answer.ok(), c.expected.ok());
    if (answer.ok()) EXPECT_EQ(*answer, *c.expected);
    else EXPECT_EQ(answer.error(), c.expected.error());
    EXPECT_EQ(sleeper.waits, c.waits);
  }
}

#ifdef _WIN32
// The report's platform field is chosen at compile time, so the expected text follows the build
// target.
const std::string kReportPlatform = "windows";
#else
const std::string kReportPlatform = "linux";
#endif

// Five readings with four 100 ms pauses between them. As the cases show, consistent needs at least
// three successful readings, all agreeing, and final_state stays null with fewer than three
// successes.
TEST(DebugAutoStart, ReportsFiveReadings) {
  const auto started = std::chrono::system_clock::time_point(std::chrono::seconds(1'797'300'000));
  struct Case {
    const char* label;
    std::vector<std::string> readings;
    bool consistent;
    Json final_state;
  };
  // "one disagreement" is inconsistent yet still reports true, the value four of its five readings
  // gave.
  const Case cases[] = {
      {"all agree", {"t"}, true, true},
      {"every reading fails", {"nope"}, false, nullptr},
      {"two agreeing successes are too few", {"f", "f", "e", "e", "e"}, false, nullptr},
      {"one disagreement", {"t", "f", "t", "t", "t"}, false, true},
      {"three successes agree", {"e", "f", "e", "f", "f"}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedStore store(c.readings);
    RecordingSleeper sleeper;
    Json report = system::debug_auto_start(store, sleeper.function(), started);
    EXPECT_EQ(sleeper.waits, (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ(report["consistent"], c.consistent);
    EXPECT_EQ(report["final_state"], c.final_state);
    ASSERT_EQ(report["checks"].size(), 5u);
  }

  // The script t, denied gives one success followed by four failures. Each failed check carries
  // "enabled": null and the error text.
  ScriptedStore store({"t", "denied"});
  RecordingSleeper sleeper;
  Json report = system::debug_auto_start(store, sleeper.function(), started);
  // The keys come out in alphabetical order, and a time with no fractional seconds prints with no
  // fraction part.
  EXPECT_EQ(report.dump(),
            R"({"checks":[{"attempt":1,"enabled":true,"success":true},)"
            R"({"attempt":2,"enabled":null,"error":"denied","success":false},)"
            R"({"attempt":3,"enabled":null,"error":"denied","success":false},)"
            R"({"attempt":4,"enabled":null,"error":"denied","success":false},)"
            R"({"attempt":5,"enabled":null,"error":"denied","success":false}],)"
            R"("consistent":false,"final_state":null,"platform":")" + kReportPlatform + R"(",)"
            R"("timestamp":"2026-12-15T02:00:00+00:00"})");
}

// The fraction is printed in groups of three digits, at the shortest group that stays exact: 120
// ms gives ".120", 123456 µs gives six digits, 1 ns gives nine, and zero gives no fraction.
TEST(Rfc3339, ShortestExactFraction) {
  using namespace std::chrono;
  const system_clock::time_point base(seconds(1'797'300'000));
  const std::pair<nanoseconds, const char*> cases[] = {
      {nanoseconds(0), "2026-12-15T02:00:00+00:00"},
      {milliseconds(120), "2026-12-15T02:00:00.120+00:00"},
      {microseconds(123'456), "2026-12-15T02:00:00.123456+00:00"},
      {microseconds(5), "2026-12-15T02:00:00.000005+00:00"},
      {nanoseconds(123'456'789), "2026-12-15T02:00:00.123456789+00:00"},
      {nanoseconds(1), "2026-12-15T02:00:00.000000001+00:00"},
  };
  for (const auto& [offset, text] : cases)
    EXPECT_EQ(system::rfc3339_utc(base + duration_cast<system_clock::duration>(offset)), text);
}

}  // namespace
}  // namespace pelmora
