#include "core/environment.hpp"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/process_census.hpp"

namespace pelmora {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
// No env program here: the fake client prints the one variable, as
// "ENV NAME=value" or "ENV NAME unset".
std::string env_of_child() {
  platform::LaunchSpec spec{testing::fake_frpc_path(), {"-p", "1"}, environment::snapshot()};
  environment::assign(spec.environment, "FAKE_FRPC_SCRIPT", "env PELMORA_ENV_PROBE");
  auto out = platform::run_program(spec, 60s);
  EXPECT_TRUE(out.ok());
  if (!out || !out->standard_output.starts_with("ENV ")) return std::string();
  return "\n" + out->standard_output.substr(4);
}
#else
std::string env_of_child() {
  auto out = platform::run_program({"/usr/bin/env", {}, environment::snapshot()}, 10s);
  EXPECT_TRUE(out.ok());
  return out ? "\n" + out->standard_output : std::string();
}
#endif

// Changes reach our own readers and every child, never the process
// environment that other libraries read on their own threads.
TEST(Environment, ChangesTheCopyNotTheProcess) {
  ASSERT_TRUE(environment::set("PELMORA_ENV_PROBE", "one two").ok());
  EXPECT_EQ(std::getenv("PELMORA_ENV_PROBE"), nullptr);
  EXPECT_EQ(environment::get("PELMORA_ENV_PROBE"), "one two");
  EXPECT_NE(env_of_child().find("\nPELMORA_ENV_PROBE=one two\n"), std::string::npos);

  ASSERT_TRUE(environment::set("PELMORA_ENV_PROBE", "").ok());
  EXPECT_EQ(environment::get("PELMORA_ENV_PROBE"), "");
  environment::unset("PELMORA_ENV_PROBE");
  EXPECT_FALSE(environment::get("PELMORA_ENV_PROBE").has_value());
  EXPECT_EQ(env_of_child().find("\nPELMORA_ENV_PROBE="), std::string::npos);

  // What the process started with is in the copy.
  ASSERT_NE(std::getenv("PATH"), nullptr);
  EXPECT_EQ(environment::get("PATH"), std::string(std::getenv("PATH")));

  for (const std::string& name : {std::string(), std::string("A=B"), std::string("A\0B", 3)})
    EXPECT_FALSE(environment::set(name, "x").ok());
  EXPECT_FALSE(environment::set("PELMORA_ENV_PROBE", std::string("a\0b", 3)).ok());
}

// Removing a variable from the middle keeps every other one reachable, in
// its place.
TEST(Environment, RemovalKeepsTheOthers) {
  const std::vector<std::string> names = {"PELMORA_ENV_A", "PELMORA_ENV_B", "PELMORA_ENV_C", "PELMORA_ENV_D"};
  for (const auto& name : names) ASSERT_TRUE(environment::set(name, name + "=v").ok());
  environment::unset("PELMORA_ENV_B");
  environment::unset("PELMORA_ENV_A");
  ASSERT_TRUE(environment::set("PELMORA_ENV_C", "changed").ok());
  ASSERT_TRUE(environment::set("PELMORA_ENV_B", "back").ok());
  EXPECT_FALSE(environment::get("PELMORA_ENV_A").has_value());
  EXPECT_EQ(environment::get("PELMORA_ENV_B"), "back");
  EXPECT_EQ(environment::get("PELMORA_ENV_C"), "changed");
  EXPECT_EQ(environment::get("PELMORA_ENV_D"), "PELMORA_ENV_D=v");
  std::vector<std::string> order;
  for (const auto& [name, value] : environment::snapshot())
    if (name.starts_with("PELMORA_ENV_")) order.push_back(name + ":" + value);
  EXPECT_EQ(order, (std::vector<std::string>{"PELMORA_ENV_C:changed", "PELMORA_ENV_D:PELMORA_ENV_D=v", "PELMORA_ENV_B:back"}));
  for (const auto& name : names) environment::unset(name);
}

// Another library reading the process environment while settings change.
TEST(Environment, ForeignReadersRaceNoChange) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done)
      for (const char* name : {"PELMORA_ENV_RACE", "HOME", "PATH"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) (void)std::string(value);
      }
  });
  for (int i = 0; i < 20000; ++i)
    ASSERT_TRUE(environment::set("PELMORA_ENV_RACE", std::string(static_cast<std::size_t>(i % 200), 'x')).ok());
  done = true;
  reader.join();
  environment::unset("PELMORA_ENV_RACE");
}

}  // namespace
}  // namespace pelmora
