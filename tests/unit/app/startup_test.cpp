/*
 * Drives the launcher's start-up through app_setup and then on_app_ready against a CoreFixture. It
 * checks what reaches the process-wide environment copy, the settings file, captured stdout and
 * stderr, and the fixture's shell (events sent to the page, page scripts, window showings,
 * deep-link calls). The tests also check that a second launch logs its arguments with link secrets
 * masked, while the page and the deep-link handler get them unmasked. The final table pins
 * mask_link_secrets and masked_debug_list case by case.
 */
#include <gtest/gtest.h>

#include "app/masked_arguments.hpp"
#include "app/startup.hpp"
#include "core/app_identity.hpp"
#include "core/environment.hpp"
#include "support/core_fixture.hpp"
#include "tunnels/client_name.hpp"

namespace pelmora {
namespace {

using testing::CoreFixture;

class StartupTest : public ::testing::Test {
 protected:
  // The environment copy is shared by the whole test process and outlives a test, so a value set
  // by an earlier test would break later checks that a variable is absent, such as DOH_ADDR having
  // no value.
  void SetUp() override {
    for (const char* name : {"FRPC_FORCE_TLS", "USE_DOH", "DOH_ADDR", "FRPC_DEBUG", "BYPASS_PROXY"})
      environment::unset(name);
  }
};

TEST_F(StartupTest, FirstStartCreatesSettingsAndAsksForTheClient) {
  CoreFixture fixture;
  // A directory that does not exist yet, beside the fixture's own; app_setup must create it and
  // its frpc and config subdirectories because its address replaces the fixture's data directory.
  const auto dir = fixture.data_dir().parent_path() / "fresh";
  ::testing::internal::CaptureStdout();
  // ASSERT rather than EXPECT: if setup failed, the ready step would run without settings.
  ASSERT_TRUE(app::app_setup(fixture.core(), &dir).ok());
  app::on_app_ready(fixture.core());
  std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_NE(out.find("应用程序目录: " + dir.string() + "\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "frpc"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "config"));
  // With no settings file the defaults export force TLS and DoH as the text "false", while no DoH
  // address is exported at all.
  EXPECT_EQ(environment::get("FRPC_FORCE_TLS"), "false");
  EXPECT_EQ(environment::get("USE_DOH"), "false");
  EXPECT_FALSE(environment::get("DOH_ADDR").has_value());
  // The ready step's second load migrated the file.
  EXPECT_NE(testing::read_file(dir / "config.json").find("\"FRPC_FORCE_TLS\": \"false\""), std::string::npos);

  // Exactly one event: the fresh directory has no client file, so the ready step sends a redirect
  // with the reason need_download and also stores that reason in sessionStorage.
  auto events = fixture.shell().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "redirect_to_settings");
  EXPECT_EQ(events[0].payload, "need_download");
  EXPECT_EQ(fixture.shell().scripts(), std::vector<std::string>{"sessionStorage.setItem('redirectToSettings', 'need_download')"});
  // The fixture's default arguments carry no autostart flag, so the autostart line must not be
  // printed.
  EXPECT_EQ(out.find("检测到自启动"), std::string::npos);
}

TEST_F(StartupTest, SettingsReachTheEnvironment) {
  // The --autostart argument makes the ready step print its autostart line and set a localStorage
  // flag instead of sending any event.
  CoreFixture fixture({"/bin/pelmora_dkz", "--autostart"});
  // env_vars entries are exported as written, except an empty value, which leaves BYPASS_PROXY
  // unset; force_tls becomes FRPC_FORCE_TLS "true"; doh_addr is exported without turning USE_DOH
  // on; an empty frpc_filename falls back to the default client name.
  testing::write_file(fixture.data_dir() / "config.json",
                      R"({"config_version": 2, "env_vars": {"FRPC_DEBUG": "true", "BYPASS_PROXY": ""},
                          "force_tls": true, "doh_addr": "https://doh.example/dns-query", "frpc_filename": ""})");
  // A file under the default client name is enough for the ready step to find the client, so it
  // sends no redirect.
  testing::write_file(fixture.data_dir() / std::string(tunnels::kDefaultClientFileName), "client");
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(app::app_setup(fixture.core(), &fixture.data_dir()).ok());
  app::on_app_ready(fixture.core());
  std::string out = ::testing::internal::GetCapturedStdout();

  EXPECT_EQ(environment::get("FRPC_DEBUG"), "true");
  EXPECT_FALSE(environment::get("BYPASS_PROXY").has_value());
  EXPECT_EQ(environment::get("FRPC_FORCE_TLS"), "true");
  EXPECT_EQ(environment::get("USE_DOH"), "false");
  EXPECT_EQ(environment::get("DOH_ADDR"), "https://doh.example/dns-query");
  EXPECT_NE(out.find("检测到自启动"), std::string::npos);
  EXPECT_EQ(fixture.shell().scripts(), std::vector<std::string>{"localStorage.setItem('appStartedByAutostart', 'true')"});
  EXPECT_TRUE(fixture.shell().events().empty());  // the client is there
}

TEST_F(StartupTest, SettingsNameTheRunningVersion) {
  // As a self-update leaves them: made by an older launcher, with fields
  // that start-up must keep.
  CoreFixture fixture;
  // Setup rewrites dkz_version to the running kAppVersion, but keeps frpc_version and env_vars
  // exactly as the file had them.
  testing::write_file(fixture.data_dir() / "config.json",
                      R"({"config_version": 2, "dkz_version": "0.8.0", "frpc_version": "0.51.0",
                          "env_vars": {"FRPC_DEBUG": "true"}})");
  ASSERT_TRUE(app::app_setup(fixture.core(), &fixture.data_dir()).ok());
  // The command answers with the version setup wrote, not the stored 0.8.0.
  EXPECT_EQ(*fixture.invoke("get_dkz_version"), std::string(kAppVersion));
  auto kept = fixture.core().config().load();
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->dkz_version, std::string(kAppVersion));
  EXPECT_EQ(kept->frpc_version, "0.51.0");
  EXPECT_EQ(kept->env_vars->at("FRPC_DEBUG"), "true");
}

TEST_F(StartupTest, BrokenSettingsAreSilentAndShellFailuresEndSetup) {
  CoreFixture fixture;
  // An unparseable file neither fails setup nor exports anything, so USE_DOH stays unset and the
  // file is not rewritten.
  testing::write_file(fixture.data_dir() / "config.json", "{");
  ASSERT_TRUE(app::app_setup(fixture.core(), &fixture.data_dir()).ok());
  EXPECT_FALSE(environment::get("USE_DOH").has_value());
  EXPECT_EQ(testing::read_file(fixture.data_dir() / "config.json"), "{");  // left for the user to mend

  // The same fixture is set up again; each injected shell failure stays in force for the calls
  // after it.
  fixture.shell().fail_notification_identity("no registry");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(app::app_setup(fixture.core(), &fixture.data_dir()).ok());
  // A notification-identity failure is only reported on stderr, and setup still succeeds.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to register app for notifications: no registry\n");

  fixture.shell().fail_tray("no tray host");
  // A tray failure is the first of these that ends setup, and its message becomes the returned
  // error.
  auto status = app::app_setup(fixture.core(), &fixture.data_dir());
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "no tray host");

  // A scheme that cannot be registered ends set-up before the tray is made.
  CoreFixture unregistered;
  unregistered.shell().fail_scheme_registration("xdg-mime: not found");
  unregistered.shell().fail_tray("the tray comes after the scheme");
  // Both the scheme and the tray fail here; the scheme's message is the one returned, so scheme
  // registration runs first and stops setup before the tray is made.
  auto scheme = app::app_setup(unregistered.core(), &unregistered.data_dir());
  ASSERT_FALSE(scheme.ok());
  EXPECT_EQ(scheme.error(), "xdg-mime: not found");
}

TEST_F(StartupTest, ClientNameOutsideTheDataDirectoryCountsAsMissing) {
  CoreFixture fixture;
  // "../config.json" leads out of the data directory to the file written next; the launcher treats
  // it as missing, so the redirect is still sent even though a file of that name exists.
  testing::write_file(fixture.data_dir() / "config.json", R"({"config_version": 2, "frpc_filename": "../config.json"})");
  testing::write_file(fixture.data_dir().parent_path() / "config.json", "{}");
  ASSERT_TRUE(app::app_setup(fixture.core(), &fixture.data_dir()).ok());
  app::on_app_ready(fixture.core());
  auto events = fixture.shell().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "redirect_to_settings");
}

TEST_F(StartupTest, ReadyStepWithoutMainWindowDoesNothing) {
  CoreFixture fixture({"/bin/pelmora_dkz", "--autostart"});
  // Without a main window the ready step sends no event and runs no script, even for an autostart
  // launch.
  fixture.shell().set_main_window(false);
  ASSERT_TRUE(app::app_setup(fixture.core(), &fixture.data_dir()).ok());
  app::on_app_ready(fixture.core());
  EXPECT_TRUE(fixture.shell().events().empty());
  EXPECT_TRUE(fixture.shell().scripts().empty());
}

TEST_F(StartupTest, SecondInstanceMasksSecretsInItsLine) {
  CoreFixture fixture;
  // The token and user values must be masked in the log line, while the quote inside name is
  // escaped with a backslash by the debug-list formatting.
  std::vector<std::string> args = {"/opt/pelmora/pelmora_dkz",
                                   "pelmora://start_proxy?user=SECRET1&proxy=12&name=a\"b&token=SECRET2"};
  ::testing::internal::CaptureStdout();
  app::on_second_instance(fixture.core(), args, "/home/user");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "新实例参数: [\"/opt/pelmora/pelmora_dkz\", "
            "\"pelmora://start_proxy?user=***&proxy=12&name=a\\\"b&token=***\"]\n");
  auto events = fixture.shell().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "second-instance");
  // The event payload and the deep-link handler receive the arguments exactly as given.
  EXPECT_EQ(events[0].payload, Json(args));  // the page gets the real link
  EXPECT_EQ(fixture.shell().deep_link_arguments(), std::vector<std::vector<std::string>>{args});
}

// A second start without a link shows the window that may have been hidden;
// one with a link leaves that to the link.
TEST_F(StartupTest, SecondInstanceWithoutALinkShowsTheWindow) {
  // shown is the expected number of times the main window is shown for that argument list.
  struct Case {
    std::vector<std::string> args;
    int shown;
  };
  // An empty list and the autostart flag count as "no link" and show the window; a link shows
  // nothing, even with a leading blank or an upper-case scheme.
  const Case cases[] = {
      {{"/opt/pelmora/pelmora_dkz"}, 1},
      {{}, 1},
      {{"/opt/pelmora/pelmora_dkz", "--autostart"}, 1},
      {{"/opt/pelmora/pelmora_dkz", "pelmora://start_proxy?proxy=1"}, 0},
      {{"/opt/pelmora/pelmora_dkz", " PELMORA://login?code=x"}, 0},
  };
  for (const auto& c : cases) {
    CoreFixture fixture;
    ::testing::internal::CaptureStdout();
    app::on_second_instance(fixture.core(), c.args, "/home/user");
    (void)::testing::internal::GetCapturedStdout();
    // The argument count is printed so that a failing case can be told apart.
    EXPECT_EQ(fixture.shell().main_window_shown(), c.shown) << c.args.size();
  }
}

// Parameter names match in any letter case and after percent-unescaping, while the output keeps
// them as written. A bare name without "=" is left alone, and other schemes are untouched unless
// nested in a value. In the query, a masked value runs on to the next "&" or "#" and swallows ";"
// and "?". In the fragment, only "&" ends it. Blanks and control bytes at either end are dropped,
// and tabs, CR and LF inside are removed.
TEST(ArgumentText, MaskingTable) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"pelmora://login?code=abc", "pelmora://login?code=***"},
      {"PELMORA://login?code=abc#frag", "PELMORA://login?code=***#frag"},
      {"pelmora://x?auth=1&type=2&code", "pelmora://x?auth=***&type=2&code"},
      {"pelmora://x", "pelmora://x"},
      {"pelmora://start_proxy?us%65r=tok&proxy=7&%74oken=t2", "pelmora://start_proxy?us%65r=***&proxy=7&%74oken=***"},
      {"pelmora://login?cod%65=abc&name=a+b", "pelmora://login?cod%65=***&name=a+b"},
      {"https://host/?token=abc", "https://host/?token=abc"},
      {"--autostart", "--autostart"},
      // Names in any letter case, and the common secret names.
      {"pelmora://login?CODE=a&Token=b&AUTH=c&USER=d", "pelmora://login?CODE=***&Token=***&AUTH=***&USER=***"},
      {"pelmora://x?authorization=a&access_token=b&password=c&refresh_token=d&client_secret=e&Api_Key=f&page=2",
       "pelmora://x?authorization=***&access_token=***&password=***&refresh_token=***&client_secret=***&Api_Key=***"
       "&page=2"},
      // The fragment's parameters, also behind a path, and a link nested in a value.
      {"pelmora://login#code=abc&state=1", "pelmora://login#code=***&state=1"},
      {"pelmora://login?a=1#/cb?access_token=abc&x=y", "pelmora://login?a=1#/cb?access_token=***&x=y"},
      {"pelmora://login?next=https://h/?token=abc", "pelmora://login?next=https://h/?token=***"},
      // A secret value runs on as far as the page reads it.
      {"pelmora://x?token=ab?cd;ef&id=1", "pelmora://x?token=***&id=1"},
      {"pelmora://x?a=1;us%65r=u;page=2#code=c?d", "pelmora://x?a=1;us%65r=***#code=***"},
      // In the fragment a further "#" is part of the value.
      {"pelmora://x#/r?token=ab#cd&id=1", "pelmora://x#/r?token=***&id=1"},
      {"pelmora://x?token=ab#/r?code=c#d", "pelmora://x?token=***#/r?code=***"},
      // What the shell takes for a link: blanks around it, tabs and line breaks inside.
      {"  pelmora://login?code=abc", "pelmora://login?code=***"},
      {"\tpelmora://login?co\tde=abc\n", "pelmora://login?code=***"},
      {"pel\tmora://login?to\rken=abc", "pelmora://login?token=***"},
      {"\x01pelmora://login?code=abc ", "pelmora://login?code=***"},
  };
  // Each input is printed on failure, so the failing row can be told apart.
  for (const auto& c : cases) EXPECT_EQ(app::mask_link_secrets(c.in), c.out) << c.in;
  // An empty list still prints its brackets.
  EXPECT_EQ(app::masked_debug_list({}), "[]");
  EXPECT_EQ(app::masked_debug_list({"a\\b", "line\n"}), "[\"a\\\\b\", \"line\\n\"]");
  // Control characters of both ranges are escaped, other text is kept.
  EXPECT_EQ(app::masked_debug_list({"\x1b[2J\xc2\x9b\x7f", "测试"}), "[\"\\u{1b}[2J\\u{9b}\\u{7f}\", \"测试\"]");
}

}  // namespace
}  // namespace pelmora
