/*
 * Tests the get_env and set_env commands through a CoreFixture, checking each answer against both
 * the process environment and what a fresh config().load() returns. set_env changes the
 * environment before it writes the configuration file, so a failed file write still leaves the
 * environment changed. An empty value drops the key from the loaded env_vars map. The size tests
 * fill the real environment up to settings::child_environment_limit() and unset their own
 * variables at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/environment.hpp"
#include "settings/child_environment.hpp"
#include "support/core_fixture.hpp"

namespace pelmora {
namespace {

using testing::CoreFixture;

TEST(EnvCommands, GetPrefersTheEnvironmentThenTheFile) {
  CoreFixture fixture;
  environment::unset("BYPASS_PROXY");
  // With the key unset in the environment and absent from the file, get_env answers JSON null
  // rather than an empty string.
  EXPECT_EQ(*fixture.invoke("get_env", {{"key", "BYPASS_PROXY"}}), nullptr);
  ASSERT_TRUE(environment::set("BYPASS_PROXY", "").ok());
  // An empty value in the environment is still a value, so get_env answers "" here, not null.
  EXPECT_EQ(*fixture.invoke("get_env", {{"key", "BYPASS_PROXY"}}), "");
  // An entry with an empty value is only in the file.
  environment::unset("DOH_ADDR");
  // Loading the configuration first makes the file's DOH_ADDR entry what get_env falls back to
  // once the environment no longer holds the key.
  ASSERT_TRUE(fixture.core().config().load().ok());
  EXPECT_EQ(*fixture.invoke("get_env", {{"key", "DOH_ADDR"}}), "");
}

TEST(EnvCommands, SetMirrorsTypedFields) {
  CoreFixture fixture;
  struct Case {
    const char* key;
    const char* value;
  };
  // The capitalised "TRUE" is kept as given in the environment, but the typed use_doh field
  // checked below stays false; the lower-case "true" for FRPC_FORCE_TLS does set force_tls.
  for (const Case& c : {Case{"USE_DOH", "TRUE"}, Case{"FRPC_FORCE_TLS", "true"}, Case{"DOH_ADDR", "https://doh"},
                        Case{"FRPC_DEBUG", "true"}}) {
    auto answer = fixture.invoke("set_env", {{"key", c.key}, {"value", c.value}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    // A successful set_env answers null.
    EXPECT_EQ(*answer, nullptr);
    EXPECT_EQ(environment::get(c.key), c.value);
  }
  auto config = fixture.core().config().load();
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config->use_doh, false);
  EXPECT_EQ(config->env_vars->at("USE_DOH"), "false");  // the typed field wins at the next load
  EXPECT_EQ(config->force_tls, true);
  EXPECT_EQ(config->doh_addr, "https://doh");
  // A key with no typed field is kept in env_vars exactly as given.
  EXPECT_EQ(config->env_vars->at("FRPC_DEBUG"), "true");

  // An empty value leaves the variable in the environment holding "", but removes the key from the
  // file's env_vars map.
  ASSERT_TRUE(fixture.invoke("set_env", {{"key", "FRPC_DEBUG"}, {"value", ""}}).ok());
  EXPECT_EQ(environment::get("FRPC_DEBUG"), "");
  config = fixture.core().config().load();
  EXPECT_EQ(config->env_vars->count("FRPC_DEBUG"), 0u);
}

TEST(EnvCommands, RefusedNamesAndBrokenFiles) {
  CoreFixture fixture;
  // Names containing '=' and the empty name are refused.
  EXPECT_FALSE(fixture.invoke("set_env", {{"key", "A=B"}, {"value", "x"}}).ok());
  EXPECT_FALSE(fixture.invoke("set_env", {{"key", ""}, {"value", "x"}}).ok());
  // Overwrites the configuration with JSON that cannot parse, so the file update inside set_env
  // fails.
  testing::write_file(fixture.data_dir() / "config.json", "{");
  auto answer = fixture.invoke("set_env", {{"key", "PELMORA_BROKEN"}, {"value", "1"}});
  ASSERT_FALSE(answer.ok());
  // rfind(prefix, 0) == 0 checks that the error text starts with the parse-failure prefix.
  EXPECT_EQ(answer.error().rfind("解析配置文件失败: ", 0), 0u);
  EXPECT_EQ(environment::get("PELMORA_BROKEN"), "1");  // the environment keeps the change
}

TEST(EnvCommands, SetRefusesToGrowTheEnvironmentPastWhatAClientCanBeGiven) {
  CoreFixture fixture;
  // entry_bytes bounds a single variable and total_bytes the whole environment.
  const auto limit = settings::child_environment_limit();
  // One value longer than a single variable may be.
  auto answer = fixture.invoke("set_env", {{"key", "PELMORA_HUGE"}, {"value", std::string(limit.entry_bytes, 'h')}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("无法设置 PELMORA_HUGE: 环境变量过大: ", 0), 0u) << answer.error();
  // The refused variable never reaches the environment.
  EXPECT_FALSE(environment::get("PELMORA_HUGE").has_value());

  // Variables that leave room for half of `piece` more.
  const std::size_t piece = std::min<std::size_t>(limit.entry_bytes / 2, 16000);
  std::vector<std::string> bulk;
  // used tracks environment_bytes of the whole environment: it starts from what the process
  // already holds and adds each fill variable's own count, name included.
  std::size_t used = settings::environment_bytes(environment::snapshot());
  auto fill = [&](std::size_t size) {
    bulk.push_back("PELMORA_FILL_" + std::to_string(bulk.size()));
    ASSERT_TRUE(environment::set(bulk.back(), std::string(size, 'f')).ok());
    used += settings::environment_bytes({{bulk.back(), std::string(size, 'f')}});
  };
  while (used + 2 * (piece + 64) <= limit.total_bytes) fill(piece);
  // Sizes the last value so that 64 + piece / 2 bytes remain before its name is counted. With
  // piece = 16000 that is 8064 bytes less the name's cost, which is below piece, as the assertion
  // two lines down requires.
  fill(limit.total_bytes - used - 64 - piece / 2);
  // The running tally must agree with a fresh count of the environment, so nothing else changed it
  // meanwhile.
  ASSERT_EQ(used, settings::environment_bytes(environment::snapshot()));
  ASSERT_LT(limit.total_bytes - used, piece);
  // A piece-sized value no longer fits in what is left. set_env refuses it with the second prefix,
  // leaves it out of the environment and keeps it out of the file.
  answer = fixture.invoke("set_env", {{"key", "PELMORA_MORE"}, {"value", std::string(piece, 'm')}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("无法设置 PELMORA_MORE: 环境变量过多: ", 0), 0u) << answer.error();
  EXPECT_FALSE(environment::get("PELMORA_MORE").has_value());
  auto config = fixture.core().config().load();
  ASSERT_TRUE(config.ok());
  EXPECT_FALSE(config->env_vars && config->env_vars->count("PELMORA_MORE"));

  // A change that does not grow it is taken.
  EXPECT_TRUE(fixture.invoke("set_env", {{"key", bulk.front()}, {"value", "small"}}).ok());
  EXPECT_TRUE(fixture.invoke("set_env", {{"key", "FRPC_DEBUG"}, {"value", ""}}).ok());
  // With the fill variables gone, the piece-sized value refused earlier fits; it is unset again
  // afterwards so the process environment is left as found.
  for (const auto& name : bulk) environment::unset(name);
  EXPECT_TRUE(fixture.invoke("set_env", {{"key", "PELMORA_MORE"}, {"value", std::string(piece, 'm')}}).ok());
  environment::unset("PELMORA_MORE");
}

// Runs 24 set_env calls at once on one fixture. Every key must be in the file afterwards, so
// concurrent updates of the configuration do not overwrite each other.
TEST(EnvCommands, ManyThreadsLoseNoKey) {
  CoreFixture fixture;
  std::vector<std::thread> threads;
  for (int i = 0; i < 24; ++i)
    threads.emplace_back([&fixture, i] {
      auto key = "PELMORA_PARALLEL_" + std::to_string(i);
      auto answer = fixture.invoke("set_env", {{"key", key}, {"value", "on"}});
      EXPECT_TRUE(answer.ok()) << answer.error();
    });
  for (auto& thread : threads) thread.join();
  auto config = fixture.core().config().load();
  ASSERT_TRUE(config.ok());
  for (int i = 0; i < 24; ++i) EXPECT_EQ(config->env_vars->count("PELMORA_PARALLEL_" + std::to_string(i)), 1u) << i;
}

}  // namespace
}  // namespace pelmora
