#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "core/environment.hpp"
#include "support/core_fixture.hpp"

namespace pelmora {
namespace {

using testing::CoreFixture;

TEST(CommandTable, HoldsTheWholeSurface) {
  auto table = app::command_table();
  ASSERT_EQ(table.size(), 37u);
  int sync = 0;
  for (const auto& spec : table) {
    EXPECT_GE(spec.name.size(), 7u) << spec.name;
    EXPECT_LE(spec.name.size(), 27u) << spec.name;
    if (spec.kind == app::CommandKind::Sync) ++sync;
  }
  EXPECT_EQ(sync, 10);
}

TEST(Dispatcher, BuildInfoIgnoresArguments) {
  CoreFixture fixture;
  for (const Json& args : {Json::object(), Json{{"x", 1}}, Json(nullptr)}) {
    auto answer = fixture.invoke("get_build_info", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "build.260809_1616_bc404ad");
  }
}

TEST(Dispatcher, UnknownNamesAreNotFound) {
  CoreFixture fixture;
  for (const char* name : {"GET_BUILD_INFO", "get_build_info ", "nothing", "", "get_env_x"}) {
    auto answer = fixture.invoke(name);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), std::string("Command ") + name + " not found");
  }
}

TEST(Dispatcher, ArgumentRejections) {
  CoreFixture fixture;
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"set_env", {{"key", "FRPC_DEBUG"}},
       "invalid args `value` for command `set_env`: command set_env missing required key value"},
      {"set_env", {{"key", 5}, {"value", "x"}},
       "invalid args `key` for command `set_env`: invalid type: integer `5`, expected a string"},
      {"set_env", {{"key", nullptr}, {"value", "x"}},
       "invalid args `key` for command `set_env`: invalid type: null, expected a string"},
      {"get_env", Json::object(), "invalid args `key` for command `get_env`: command get_env missing required key key"},
      {"emit_event", {{"event", "x"}},
       "invalid args `payload` for command `emit_event`: command emit_event missing required key payload"},
      {"emit_event", {{"event", true}, {"payload", 1}},
       "invalid args `event` for command `emit_event`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    auto answer = fixture.invoke(c.command, c.args);
    ASSERT_FALSE(answer.ok()) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST(Dispatcher, MissingValueLeavesTheEnvironmentAlone) {
  CoreFixture fixture;
  environment::unset("PELMORA_TEST_UNTOUCHED");
  auto answer = fixture.invoke("set_env", {{"key", "PELMORA_TEST_UNTOUCHED"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(environment::get("PELMORA_TEST_UNTOUCHED").has_value());
}

TEST(Arguments, PortRangeAndOptionalKeys) {
  const app::CommandSpec* ping = app::find_command("tcp_ping");
  ASSERT_NE(ping, nullptr);
  struct Case {
    Json port;
    const char* reason;  // nullptr when accepted
  };
  const Case cases[] = {
      {0, nullptr},
      {65535, nullptr},
      {65536, "invalid value: integer `65536`, expected u16"},
      {-1, "invalid value: integer `-1`, expected u16"},
      {80.5, "invalid type: floating point `80.5`, expected u16"},
      {"80", "invalid type: string \"80\", expected u16"},
  };
  for (const auto& c : cases) {
    auto checked = app::Arguments::check(*ping, {{"host", "h"}, {"port", c.port}});
    if (c.reason == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.port.dump();
    } else {
      ASSERT_FALSE(checked.ok()) << c.port.dump();
      EXPECT_EQ(checked.error(), std::string("invalid args `port` for command `tcp_ping`: ") + c.reason);
    }
  }
  const app::CommandSpec* callback = app::find_command("oauth_callback");
  ASSERT_NE(callback, nullptr);
  for (const Json& args : {Json{{"code", "c"}}, Json{{"code", "c"}, {"redirectUrl", nullptr}}}) {
    auto checked = app::Arguments::check(*callback, args);
    ASSERT_TRUE(checked.ok());
    EXPECT_FALSE(checked->optional_text("redirectUrl").has_value());
  }
}

}  // namespace
}  // namespace pelmora
