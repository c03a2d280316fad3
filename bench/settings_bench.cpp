// Start-up of the launcher's core with 10, 1,000 and 50,000 `env_vars`
// entries in config.json, measured in the same run: the set-up and ready
// steps (two loads with their migration, the copy into the environment),
// the two loads alone, the JSON library's own parse of the same file, and
// the environment a tunnel client is handed, built and then built again
// without a change, and a tunnel start (the fake client) with those
// settings. The cost per entry at 50,000 against the one at 1,000 shows
// whether it grows linearly.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "settings/config.hpp"
#include "support/core_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/tunnel_fixture.hpp"
#include "tunnels/client_launch.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSizes[] = {10, 1000, 50000};
constexpr int kRounds = 3;
// Goals: start-up at the largest size, and how far the cost per entry may
// rise from 1,000 to 50,000 entries while still counting as linear.
constexpr double kStartupGoalSeconds = 0.5;
constexpr double kLinearGoal = 2.0;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string variable(int i) { return fmt::format("PELMORA_BENCH_{:05}", i); }

std::string settings_text(int entries) {
  pelmora::settings::Config config = pelmora::settings::default_config();
  auto& env = config.env_vars.emplace();
  for (int i = 0; i < entries; ++i) env[variable(i)] = fmt::format("value-{}", i);
  pelmora::settings::migrate(config);
  return pelmora::settings::to_json_text(config);
}

struct Figures {
  double startup = 1e9;
  double loads = 1e9;
  double parse = 1e9;
  double client_environment = 1e9;  // built after the settings changed
  double client_environment_again = 1e9;
  double tunnel_start = 1e9;
};

// The fastest of a few starts of the fake client with `text` as the
// settings (its own client name kept).
bool measure_starts(const std::string& text, Figures& best) {
  pelmora::testing::TunnelFixture fixture;
  const std::string client = fixture.client_file_name();
  pelmora::testing::write_file(fixture.data_dir() / "config.json", text);
  if (!fixture.core().config().update([&](pelmora::settings::Config& config) {
        config.frpc_filename = client;
        return pelmora::Status{};
      })) {
    fmt::print(stderr, "the settings cannot be written\n");
    return false;
  }
  if (!pelmora::app::app_setup(fixture.core(), &fixture.data_dir())) return false;
  for (int start = 0; start < 2 * kRounds; ++start) {
    const std::string id = fmt::format("{}", 900 + start);
    const auto began = Clock::now();
    auto started = fixture.start(id, id);
    best.tunnel_start = std::min(best.tunnel_start, seconds_since(began));
    if (!started) {
      fmt::print(stderr, "start failed: {}\n", started.error());
      return false;
    }
    (void)fixture.invoke("stop_frpc_instance", {{"id", id}});
  }
  return true;
}

bool measure(int entries, Figures& best) {
  const std::string text = settings_text(entries);
  // The sizes grow and share their names, so the environment holds exactly
  // this size's entries once its first set-up has run.
  for (int round = 0; round < kRounds; ++round) {
    pelmora::testing::CoreFixture fixture;
    pelmora::testing::write_file(fixture.data_dir() / "config.json", text);
    auto start = Clock::now();
    if (auto status = pelmora::app::app_setup(fixture.core(), &fixture.data_dir()); !status) {
      fmt::print(stderr, "set-up failed: {}\n", status.error());
      return false;
    }
    pelmora::app::on_app_ready(fixture.core());
    best.startup = std::min(best.startup, seconds_since(start));

    start = Clock::now();
    for (int load = 0; load < 2; ++load) (void)fixture.core().config().load();
    best.loads = std::min(best.loads, seconds_since(start));

    start = Clock::now();
    auto parsed = nlohmann::json::parse(pelmora::testing::read_file(fixture.data_dir() / "config.json"));
    best.parse = std::min(best.parse, seconds_since(start));
    if (parsed.at("env_vars").size() != static_cast<std::size_t>(entries) + 3) {
      fmt::print(stderr, "the settings lost entries\n");
      return false;
    }

    start = Clock::now();
    auto built = pelmora::tunnels::client_environment();
    best.client_environment = std::min(best.client_environment, seconds_since(start));
    start = Clock::now();
    auto again = pelmora::tunnels::client_environment();
    best.client_environment_again = std::min(best.client_environment_again, seconds_since(start));
    if (!built || !again || (*built)->size() < static_cast<std::size_t>(entries)) {
      fmt::print(stderr, "the client's environment is wrong: {}\n", built ? "too small" : built.error());
      return false;
    }
  }
  return measure_starts(text, best);
}

}  // namespace

int main() {
  std::vector<Figures> figures(std::size(kSizes));
  for (std::size_t i = 0; i < std::size(kSizes); ++i)
    if (!measure(kSizes[i], figures[i])) return 1;
  std::fflush(stdout);

  fmt::print("{:>8} {:>12} {:>12} {:>12} {:>14} {:>14} {:>14}\n", "entries", "start-up s", "2 loads s", "parse s",
             "client env s", "again s", "tunnel start s");
  for (std::size_t i = 0; i < std::size(kSizes); ++i)
    fmt::print("{:>8} {:>12.4f} {:>12.4f} {:>12.4f} {:>14.5f} {:>14.6f} {:>14.4f}\n", kSizes[i], figures[i].startup,
               figures[i].loads, figures[i].parse, figures[i].client_environment, figures[i].client_environment_again,
               figures[i].tunnel_start);

  const Figures& small = figures[1];
  const Figures& large = figures[2];
  const double entries_ratio = static_cast<double>(kSizes[2]) / kSizes[1];
  auto per_entry = [&](double large_time, double small_time) { return large_time / small_time / entries_ratio; };
  const double startup_linear = per_entry(large.startup, small.startup);
  fmt::print("ratios 50,000 / 1,000 entries ({}x the entries):\n", entries_ratio);
  fmt::print("  start-up {:.1f}x, per entry {:.2f}x\n", large.startup / small.startup, startup_linear);
  fmt::print("  two loads {:.1f}x, per entry {:.2f}x\n", large.loads / small.loads,
             per_entry(large.loads, small.loads));
  fmt::print("  tunnel start {:.1f}x, per entry {:.2f}x\n", large.tunnel_start / small.tunnel_start,
             per_entry(large.tunnel_start, small.tunnel_start));
  fmt::print("  client environment {:.1f}x, per entry {:.2f}x\n", large.client_environment / small.client_environment,
             per_entry(large.client_environment, small.client_environment));
  fmt::print("ratio start-up / parse at 50,000: {:.1f}x; 10 entries / 1,000 entries start-up: {:.2f}x\n",
             large.startup / large.parse, figures[0].startup / small.startup);
  fmt::print("client environment without a change / built, at 50,000: {:.4f}x\n",
             large.client_environment_again / large.client_environment);

  const bool startup_met = large.startup < kStartupGoalSeconds;
  const bool linear_met = startup_linear < kLinearGoal;
  fmt::print("goal: start-up with 50,000 entries under {} s: {}\n", kStartupGoalSeconds,
             startup_met ? "met" : "NOT met");
  fmt::print("goal: start-up cost per entry at 50,000 under {}x the one at 1,000 (linear): {}\n", kLinearGoal,
             linear_met ? "met" : "NOT met");
  return 0;
}
