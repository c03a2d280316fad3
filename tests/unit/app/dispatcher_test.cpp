/*
 * Checks the command registry and the argument checks that run before any handler. The registry
 * must hold exactly the expected set of names, each marked sync or async. Lookup must match names
 * exactly. Rejected arguments must produce one fixed message format and must leave the handler
 * unrun. Arguments::check is also called directly on a spec to test the u16 port range and keys
 * that are optional.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/command_registry.hpp"
#include "core/environment.hpp"
#include "support/core_fixture.hpp"

namespace pelmora {
namespace {

using testing::CoreFixture;

TEST(CommandTable, HoldsTheWholeSurface) {
  CoreFixture fixture;
  // The page's whole surface; the ten synchronous ones first.
  const std::vector<std::string> sync = {"set_env",           "get_env",           "get_build_info",
                                         "get_dkz_version",   "get_system_info",   "get_app_data_dir",
                                         "open_app_data_dir", "check_is_autostart", "check_proxy_bypass",
                                         "get_detailed_system_info"};
  const std::vector<std::string> async = {
      "check_frpc_status", "start_frpc_instance", "stop_frpc_instance", "kill_all_processes",
      "get_frpc_version", "get_frpc_cli_version", "check_and_download", "download_frpc",
      "emit_event", "exit_app", "toggle_auto_start", "check_auto_start",
      "debug_auto_start", "get_local_ports", "check_update", "install_update",
      "download_and_install_update", "start_local_oauth_server", "oauth_callback", "tolv_request_login",
      "tolv_wait_authorization", "tolv_poll_login", "tolv_cancel_wait", "tolv_generate_public_key",
      "proxy_api", "tcp_ping", "test_network_connection"};
  std::set<std::string> expected;
  // The ten sync names plus the twenty-seven async names come to 37.
  for (const auto* names : {&sync, &async})
    for (const auto& name : *names) {
      expected.insert(name);
      const Command* command = fixture.commands().find(name);
      ASSERT_NE(command, nullptr) << name;
      // Comparing the pointer with &sync tells which list the name came from, and so which kind to
      // expect.
      EXPECT_EQ(command->spec.kind, names == &sync ? CommandKind::Sync : CommandKind::Async) << name;
    }
  std::set<std::string> registered;
  for (const auto& command : fixture.commands().commands()) registered.insert(command.spec.name);
  EXPECT_EQ(registered, expected);
  // The set comparison cannot see two commands registered under the same name, because the set
  // collapses them; the size check of 37 catches that.
  EXPECT_EQ(fixture.commands().commands().size(), 37u);
}

TEST(Dispatcher, BuildInfoIgnoresArguments) {
  CoreFixture fixture;
  // An empty object, an object with an unknown key and null are all accepted, and each one yields
  // the same fixed string.
  for (const Json& args : {Json::object(), Json{{"x", 1}}, Json(nullptr)}) {
    auto answer = fixture.invoke("get_build_info", args);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "build.260809_1616_bc404ad");
  }
}

TEST(Dispatcher, UnknownNamesAreNotFound) {
  CoreFixture fixture;
  // Lookup is exact: a change of case, a trailing space, the empty name and a longer name that
  // starts with a real one all miss.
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
  // Each message names the offending key and command, then says either which required key is
  // missing or what JSON type and value arrived and what was expected.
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
  // Argument checking fails before set_env's handler runs, so the variable stays unset.
  auto answer = fixture.invoke("set_env", {{"key", "PELMORA_TEST_UNTOUCHED"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(environment::get("PELMORA_TEST_UNTOUCHED").has_value());
}

TEST(Arguments, PortRangeAndOptionalKeys) {
  CoreFixture fixture;
  const Command* ping_command = fixture.commands().find("tcp_ping");
  ASSERT_NE(ping_command, nullptr);
  const CommandSpec* ping = &ping_command->spec;
  struct Case {
    Json port;
    const char* reason;  // nullptr when accepted
  };
  // The bounds 0 and 65535 are accepted; 65536 and -1 fail as out-of-range values, while 80.5 and
  // "80" fail on their type.
  const Case cases[] = {
      {0, nullptr},
      {65535, nullptr},
      {65536, "invalid value: integer `65536`, expected u16"},
      {-1, "invalid value: integer `-1`, expected u16"},
      {80.5, "invalid type: floating point `80.5`, expected u16"},
      {"80", "invalid type: string \"80\", expected u16"},
  };
  for (const auto& c : cases) {
    auto checked = Arguments::check(*ping, {{"host", "h"}, {"port", c.port}});
    if (c.reason == nullptr) {
      EXPECT_TRUE(checked.ok()) << c.port.dump();
    } else {
      ASSERT_FALSE(checked.ok()) << c.port.dump();
      EXPECT_EQ(checked.error(), std::string("invalid args `port` for command `tcp_ping`: ") + c.reason);
    }
  }
  const Command* callback_command = fixture.commands().find("oauth_callback");
  ASSERT_NE(callback_command, nullptr);
  const CommandSpec* callback = &callback_command->spec;
  // An absent key and an explicit null both make optional_text return no value.
  for (const Json& args : {Json{{"code", "c"}}, Json{{"code", "c"}, {"redirectUrl", nullptr}}}) {
    auto checked = Arguments::check(*callback, args);
    ASSERT_TRUE(checked.ok());
    EXPECT_FALSE(checked->optional_text("redirectUrl").has_value());
  }
}

}  // namespace
}  // namespace pelmora
