/*
 * Exercises the launcher's own commands by calling them by name through the fixture's invoke path
 * and then checking the result, the error text, or what the fake shell recorded. The tests cover
 * event emission and its name rules, how the autostart flag and the proxy bypass are read, the
 * version taken from config.json, opening the data directory, and the exit request.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/app_identity.hpp"
#include "core/environment.hpp"
#include "support/core_fixture.hpp"
#include "support/process_census.hpp"

namespace pelmora {
namespace {

using testing::CoreFixture;

TEST(EmitEvent, DeliversPayloadUnchanged) {
  CoreFixture fixture;
  Json received;
  // The listener copies whatever it receives, so the equality check below shows the nested payload
  // reaches listeners without change.
  fixture.core().events().listen("tunnel-event", [&](const Json& payload) { received = payload; });
  Json payload = {{"type", "start"}, {"tunnelId", 5}, {"nested", {1, 2}}};
  ASSERT_TRUE(fixture.invoke("emit_event", {{"event", "tunnel-event"}, {"payload", payload}}).ok());
  EXPECT_EQ(received, payload);
  ASSERT_TRUE(fixture.invoke("emit_event", {{"event", "log"}, {"payload", nullptr}}).ok());
  // The shell keeps every emitted event in order, so index 0 is the tunnel event and index 1 is
  // the log event with its null payload.
  auto events = fixture.shell().events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, payload);
  EXPECT_EQ(events[1].name, "log");
  EXPECT_TRUE(events[1].payload.is_null());
}

TEST(EmitEvent, NameAlphabet) {
  CoreFixture fixture;
  for (const char* name : {"a b", "a.b", "", "tab\t", "x?"}) {
    auto answer = fixture.invoke("emit_event", {{"event", name}, {"payload", 1}});
    ASSERT_FALSE(answer.ok()) << name;
    // rfind with position 0 returns 0 only when the error starts with the prefix, so the check
    // covers the prefix and ignores the text after it.
    EXPECT_EQ(answer.error().rfind("发送事件失败: ", 0), 0u) << answer.error();
  }
  // Hyphens, underscores, a colon, slashes, non-ASCII letters and digits are all accepted.
  for (const char* name : {"frpc-log-12", "frpc-log-测试", "deep-link://new-url", "need_download", "Ünïcode9"})
    EXPECT_TRUE(fixture.invoke("emit_event", {{"event", name}, {"payload", 1}}).ok()) << name;
  // The count is five because the rejected names above leave no record in the shell.
  EXPECT_EQ(fixture.shell().events().size(), 5u);
}

TEST(LauncherCommands, AutostartArgumentMustMatchWholly) {
  struct Case {
    std::vector<std::string> args;
    bool autostart;
  };
  // Only an argument equal to "--autostart" counts, in any position after the program path; a
  // change of case, an "=1" suffix or a trailing stray byte makes it false.
  const Case cases[] = {
      {{"/bin/pelmora_dkz", "--autostart"}, true},
      {{"/bin/pelmora_dkz", "pelmora://login?code=1", "--autostart"}, true},
      {{"/bin/pelmora_dkz", "--AUTOSTART"}, false},
      {{"/bin/pelmora_dkz", "--autostart=1"}, false},
      {{"/bin/pelmora_dkz", "--autostart\xff"}, false},
  };
  for (const auto& c : cases) {
    CoreFixture fixture(c.args);
    EXPECT_EQ(*fixture.invoke("check_is_autostart"), c.autostart) << c.args.back();
  }
}

TEST(LauncherCommands, ProxyBypassIsExactlyTrue) {
  CoreFixture fixture;
  environment::unset("BYPASS_PROXY");
  EXPECT_EQ(*fixture.invoke("check_proxy_bypass"), false);
  // Only the exact lowercase "true" turns bypass on; "TRUE", "1" and the empty string all read as
  // off.
  for (auto [value, on] : {std::pair{"true", true}, {"TRUE", false}, {"1", false}, {"", false}}) {
    ASSERT_TRUE(environment::set("BYPASS_PROXY", value).ok());
    EXPECT_EQ(*fixture.invoke("check_proxy_bypass"), on) << value;
  }
}

TEST(LauncherCommands, LauncherVersionFromTheSettingsFile) {
  CoreFixture fixture;
  EXPECT_EQ(*fixture.invoke("get_dkz_version"), std::string(kAppVersion));
  // A settings file with no dkz_version falls back to kAppVersion, just as having no file does.
  testing::write_file(fixture.data_dir() / "config.json", R"({"config_version": 2})");
  EXPECT_EQ(*fixture.invoke("get_dkz_version"), std::string(kAppVersion));
  testing::write_file(fixture.data_dir() / "config.json", R"({"config_version": 2, "dkz_version": "0.8.0"})");
  EXPECT_EQ(*fixture.invoke("get_dkz_version"), "0.8.0");
  // A top-level array is not a settings object, so the command fails with the parse-error prefix
  // instead of falling back.
  testing::write_file(fixture.data_dir() / "config.json", "[]");
  auto broken = fixture.invoke("get_dkz_version");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().rfind("解析配置文件失败: ", 0), 0u);
}

TEST(LauncherCommands, DataDirectoryNamedAndOpened) {
  CoreFixture fixture;
  EXPECT_EQ(*fixture.invoke("get_app_data_dir"), fixture.data_dir().string());

#ifdef _WIN32
  // Explorer is the system's own; here only the folder's return is seen.
  std::filesystem::remove_all(fixture.data_dir());
  ASSERT_TRUE(fixture.invoke("open_app_data_dir").ok());
  EXPECT_TRUE(std::filesystem::is_directory(fixture.data_dir()));
#else
  // A file manager that records what it was asked to open. The record
  // appears whole (written aside, then renamed), so the test never reads it
  // half written.
  testing::TempDir bin;
  const auto record = bin.path() / "opened.txt";
  testing::write_file(bin.path() / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + ".part' && mv '" +
                                                   record.string() + ".part' '" + record.string() + "'\n");
  ::chmod((bin.path() / "xdg-open").c_str(), 0755);
  auto old_path = environment::get("PATH").value_or("/usr/bin:/bin");
  // The fake directory goes first in PATH, so this xdg-open is found ahead of any system one.
  ASSERT_TRUE(environment::set("PATH", bin.path().string() + ":" + old_path).ok());

  std::filesystem::remove_all(fixture.data_dir());
  ASSERT_TRUE(fixture.invoke("open_app_data_dir").ok());
  EXPECT_TRUE(std::filesystem::is_directory(fixture.data_dir()));
  // The opener runs on its own, unwaited for.
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(testing::read_file(record), fixture.data_dir().string());

  // The directory named here does not exist, so no opener can be found.
  ASSERT_TRUE(environment::set("PATH", bin.path().string() + "/nowhere").ok());
  auto missing = fixture.invoke("open_app_data_dir");
  // PATH is restored before the assertion below, so a failing ASSERT cannot return early and leave
  // PATH broken for later tests.
  ASSERT_TRUE(environment::set("PATH", old_path).ok());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("打开目录失败: ", 0), 0u) << missing.error();
#endif
}

TEST(LauncherCommands, ExitAppAsksForCodeZero) {
  CoreFixture fixture;
  // The command returns null and hands exit code 0 to the shell, which records it instead of
  // ending the test process.
  EXPECT_EQ(*fixture.invoke("exit_app"), nullptr);
  EXPECT_EQ(fixture.shell().exit_code(), 0);
}

}  // namespace
}  // namespace pelmora
