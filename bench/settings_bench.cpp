// Start-up of the launcher's core with 50,000 `env_vars` entries in
// config.json: the set-up step and the ready step (two loads with their
// migration, the copy into the environment) and the two loads alone,
// printed beside the time the
// JSON library alone takes to parse the same file, measured in this run.

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "settings/config.hpp"
#include "support/core_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 50000;
constexpr int kRounds = 3;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string settings_text() {
  pelmora::settings::Config config = pelmora::settings::default_config();
  auto& env = config.env_vars.emplace();
  for (int i = 0; i < kEntries; ++i) env[fmt::format("PELMORA_BENCH_{:05}", i)] = fmt::format("value-{}", i);
  pelmora::settings::migrate(config);
  return pelmora::settings::to_json_text(config);
}

}  // namespace

int main() {
  const std::string text = settings_text();
  double best_startup = 1e9;
  double best_parse = 1e9;
  double best_loads = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    pelmora::testing::CoreFixture fixture;
    pelmora::testing::write_file(fixture.data_dir() / "config.json", text);
    auto start = Clock::now();
    if (auto status = pelmora::app::app_setup(fixture.core(), &fixture.data_dir()); !status) {
      fmt::print(stderr, "set-up failed: {}\n", status.error());
      return 1;
    }
    pelmora::app::on_app_ready(fixture.core());
    best_startup = std::min(best_startup, seconds_since(start));

    start = Clock::now();
    for (int load = 0; load < 2; ++load) (void)fixture.core().config().load();
    best_loads = std::min(best_loads, seconds_since(start));

    start = Clock::now();
    auto parsed = nlohmann::json::parse(pelmora::testing::read_file(fixture.data_dir() / "config.json"));
    best_parse = std::min(best_parse, seconds_since(start));
    if (parsed.at("env_vars").size() != kEntries + 3) {
      fmt::print(stderr, "the settings lost entries\n");
      return 1;
    }
  }
  std::fflush(stdout);
  fmt::print("settings file: {} entries, {:.1f} MB\n", kEntries, text.size() / 1e6);
  fmt::print("start-up (set-up and ready steps): {:.3f} s (target under 0.5 s)\n", best_startup);
  fmt::print("the two settings loads alone: {:.3f} s\n", best_loads);
  fmt::print("JSON library parse of the same file: {:.3f} s\n", best_parse);
  fmt::print("ratio start-up / parse: {:.1f}x; two loads / parse: {:.1f}x\n", best_startup / best_parse,
             best_loads / best_parse);
  return 0;
}
