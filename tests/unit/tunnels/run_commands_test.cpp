/*
 * Tests how the launcher starts, watches and stops tunnel clients, using a fake client whose steps
 * come from a FAKE_FRPC_SCRIPT_<id> variable set before each start. The fake client's output comes
 * back as messages on the "frpc-log-<id>" event, which the tests poll for. Cases cover the
 * argument list built from settings in the environment, token masking in the printed command line,
 * proxy variables changed for the child only, refusals that register nothing, and tray menu
 * rebuilds. They also check that stopping or killing clients leaves no thread, pipe or zombie
 * behind. The last case runs a separate host program to show a client outliving the launcher.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/environment.hpp"
#include "platform/process.hpp"
#include "support/process_census.hpp"
#ifdef _WIN32
#include "platform/win32_text.hpp"
#endif
#include "support/temp_dir.hpp"
#include "support/tunnel_fixture.hpp"
#include "tunnels/client_launch.hpp"
#include "tunnels/run_commands.hpp"

namespace pelmora {
namespace {

using testing::eventually;
using testing::TunnelFixture;

// Cleared before a case so that values set by an earlier case or test never change the flags a
// case expects.
const char* const kSettingNames[] = {"USE_DOH", "DOH_ADDR", "FRPC_DEBUG", "FRPC_FORCE_TLS", "BYPASS_PROXY"};

// Must run before the start, since the child takes its environment when it is launched; an ASSERT
// failure here returns only from this helper, not from the calling test.
void script(const std::string& tunnel_id, const std::string& steps) {
  ASSERT_TRUE(environment::set("FAKE_FRPC_SCRIPT_" + tunnel_id, steps).ok());
}

// The first message of `event` that starts with `prefix`, less the prefix.
std::string wait_for_line(TunnelFixture& fixture, const std::string& event, const std::string& prefix) {
  // Stays empty if eventually gives up, so callers then fail on parsing the result rather than
  // hanging.
  std::string found;
  eventually([&] {
    for (const auto& message : fixture.messages(event))
      if (message.starts_with(prefix)) {
        // For example, "ARGS [\"-u\"]" with prefix "ARGS " yields "[\"-u\"]".
        found = message.substr(prefix.size());
        return true;
      }
    return false;
  });
  return found;
}

TEST(StartFrpcInstance, ArgumentListFollowsTheEnvironmentSettings) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> settings;
    std::vector<std::string> flags;
  };
  // Only the exact text "true" turns a flag on ("TRUE", "1" and "true " do nothing), and a
  // non-empty DOH_ADDR adds --use-doh by itself. USE_DOH=true puts --use-doh first; otherwise it
  // comes just before --doh-addr, as the "false" case shows with --debug ahead of it. It is never
  // repeated. An empty DOH_ADDR, or one that is not valid text, adds nothing.
  const Case cases[] = {
      {{}, {}},
      {{{"DOH_ADDR", "https://doh.example/dns-query"}}, {"--use-doh", "--doh-addr", "https://doh.example/dns-query"}},
      {{{"USE_DOH", "true"}, {"DOH_ADDR", "1.1.1.1"}}, {"--use-doh", "--doh-addr", "1.1.1.1"}},
      {{{"USE_DOH", "true"}, {"FRPC_DEBUG", "true"}, {"FRPC_FORCE_TLS", "true"}, {"DOH_ADDR", "d"}},
       {"--use-doh", "--debug", "--force-tls", "--doh-addr", "d"}},
      {{{"FRPC_DEBUG", "true"}, {"USE_DOH", "false"}, {"DOH_ADDR", "a"}}, {"--debug", "--use-doh", "--doh-addr", "a"}},
      {{{"USE_DOH", "TRUE"}, {"FRPC_DEBUG", "1"}, {"FRPC_FORCE_TLS", "true "}, {"DOH_ADDR", ""}}, {}},
      {{{"USE_DOH", "true"}}, {"--use-doh"}},
      {{{"DOH_ADDR", "\xff\xfe"}}, {}},
  };
  // One fixture serves all cases, so each case takes its own id (100, 101, ...): a client that
  // exits by itself stays registered and would refuse a second start of the same id.
  TunnelFixture fixture;
  int id = 0;
  for (const auto& c : cases) {
    for (auto name : kSettingNames) environment::unset(name);
    for (auto [name, value] : c.settings) ASSERT_TRUE(environment::set(name, value).ok());
    std::string tunnel = std::to_string(100 + id++);
    // The "args" step makes the fake client log its argument list as JSON after "ARGS ".
    script(tunnel, "args\nexit 0");
    ASSERT_TRUE(fixture.start(tunnel, tunnel, "tok").ok());
    auto args = Json::parse(wait_for_line(fixture, "frpc-log-" + tunnel, "ARGS "));
    // Every list starts with the token and the tunnel id; the flags from the settings follow.
    std::vector<std::string> expected = {"-u", "tok", "-p", tunnel};
    expected.insert(expected.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(args.get<std::vector<std::string>>(), expected) << "case " << id - 1;
  }
}

TEST(StartFrpcInstance, PrintedCommandLineMasksTheToken) {
  TunnelFixture fixture;
  for (auto name : kSettingNames) environment::unset(name);
  ASSERT_TRUE(environment::set("FRPC_DEBUG", "true").ok());
  // FRPC_DEBUG is the only setting left, so the printed line ends with just --debug.
  script("5", "exit 0");
  ::testing::internal::CaptureStdout();
  auto answer = fixture.start("5", "5", "very-secret-token");
  std::string printed = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "启动成功");
  // Each word is quoted with its backslashes and quotes escaped.
  std::string program;
  for (char c : (fixture.data_dir() / fixture.client_file_name()).string()) {
    if (c == '\\' || c == '"') program += '\\';
    program += c;
  }
  // The token is replaced by six asterisks, and the real value appears nowhere in the output.
  EXPECT_EQ(printed, "\"" + program + "\" \"-u\" \"******\" \"-p\" \"5\" \"--debug\"\n");
  EXPECT_EQ(printed.find("very-secret-token"), std::string::npos);
}

TEST(StartFrpcInstance, BypassEmptiesTheProxiesForTheChildOnly) {
  const char* const names[] = {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "NO_PROXY",
                               "no_proxy",   "ALL_PROXY",   "all_proxy",  "WINHTTP_NO_PROXY"};
  std::string steps;
  // One "env" step per name, so the fake client logs nine lines in this order.
  for (auto name : names) steps += std::string("env ") + name + "\n";
  TunnelFixture fixture;
  for (auto name : names) environment::unset(name);
  ASSERT_TRUE(environment::set("HTTP_PROXY", "http://proxy.example:3128").ok());
  ASSERT_TRUE(environment::set("no_proxy", "localhost").ok());

  // Only the first, exact "true", bypasses; "True" and "1" leave the inherited values in place.
  for (const char* bypass : {"true", "True", "1"}) {
    ASSERT_TRUE(environment::set("BYPASS_PROXY", bypass).ok());
    // The id is "7" plus the character's code, e.g. 't' (116) gives "7116", 'T' "784" and '1'
    // "749", so each round has its own id.
    std::string tunnel = std::string("7") + std::to_string(bypass[0]);
    script(tunnel, steps + "exit 0");
    ASSERT_TRUE(fixture.start(tunnel, tunnel).ok());
    ASSERT_TRUE(fixture.wait_for_messages("frpc-log-" + tunnel, 9));
    auto lines = fixture.messages("frpc-log-" + tunnel);
    if (std::string(bypass) == "true") {
      // Bypassing sets the eight variables to empty, not unset, and WINHTTP_NO_PROXY to "*".
      for (int i = 0; i < 8; ++i) EXPECT_EQ(lines[i], std::string("ENV ") + names[i] + "=");
      EXPECT_EQ(lines[8], "ENV WINHTTP_NO_PROXY=*");
    } else {
      EXPECT_EQ(lines[0], "ENV HTTP_PROXY=http://proxy.example:3128");
      EXPECT_EQ(lines[5], "ENV no_proxy=localhost");
      // Variables the launcher never set stay unset in the child when there is no bypass.
      EXPECT_EQ(lines[1], "ENV HTTPS_PROXY unset");
      EXPECT_EQ(lines[8], "ENV WINHTTP_NO_PROXY unset");
    }
  }
  // The launcher's own environment is left as it was; only the child saw the changes.
  EXPECT_EQ(environment::get("HTTP_PROXY"), "http://proxy.example:3128");
  EXPECT_EQ(environment::get("no_proxy"), "localhost");
  EXPECT_EQ(environment::get("WINHTTP_NO_PROXY"), std::nullopt);
}

TEST(StartFrpcInstance, RefusalsStartNothingAndKeepTheIdFree) {
  TunnelFixture fixture;
  // A file that exists but cannot be run, for the last case.
  testing::write_file(fixture.data_dir() / "not_a_program", "text");
  // A real folder named frpc shows that a name with a separator is refused even when its folder
  // exists.
  std::filesystem::create_directories(fixture.data_dir() / "frpc");
  struct Case {
    std::optional<std::string> file_name;
    std::string error;
  };
  // An absent or empty name and a missing file each have their own message. A parent step, a
  // subfolder, an absolute path or ".." is refused with the name echoed. A file that is not a
  // program fails with the system's launch error.
  const Case cases[] = {
      {std::nullopt, "frpc 文件名未配置，请先下载 frpc"},
      {"", "frpc 文件名未配置，请先下载 frpc"},
      {"missing_frpc", "frpc 程序不存在，请先下载"},
      {"../" + fixture.client_file_name(), "frpc 文件名无效: ../" + fixture.client_file_name()},
      {"frpc/x", "frpc 文件名无效: frpc/x"},
      {fixture.data_dir().string() + "/" + fixture.client_file_name(),
       "frpc 文件名无效: " + fixture.data_dir().string() + "/" + fixture.client_file_name()},
      {"..", "frpc 文件名无效: .."},
#ifdef _WIN32
      {"not_a_program", platform::win32::error_text(193)},  // ERROR_BAD_EXE_FORMAT
#else
      {"not_a_program", "Permission denied (os error 13)"},
#endif
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(fixture.core().config().update([&](settings::Config& config) {
      config.frpc_filename = c.file_name;
      return Status{};
    }));
    auto answer = fixture.start("9");
    ASSERT_FALSE(answer.ok()) << c.error;
    EXPECT_EQ(answer.error(), c.error);
    // A refused start must not leave the id registered, or later starts of "9" would be blocked.
    EXPECT_FALSE(fixture.core().frpc_processes().contains("9"));
  }
  // No refusal rebuilds the tray menu.
  EXPECT_EQ(fixture.tray_rebuilds(), 0);

  // A settings file that cannot be parsed also makes the start fail without registering the id.
  testing::write_file(fixture.data_dir() / "config.json", "{not json");
  EXPECT_FALSE(fixture.start("9").ok());
  EXPECT_FALSE(fixture.core().frpc_processes().contains("9"));
}

// Variables that together are more than any system hands a new program
// (each one small enough on its own).
struct OversizedEnvironment {
  // 230 variables of 30000 bytes come to 6,900,000 bytes in all.
  static constexpr int kCount = 230;
  OversizedEnvironment() {
    for (int i = 0; i < kCount; ++i)
      EXPECT_TRUE(environment::set("PELMORA_BULK_" + std::to_string(i), std::string(30000, 'v')).ok());
  }
  // Removing the variables lets later tests, and the retry below, run with a normal environment.
  ~OversizedEnvironment() {
    for (int i = 0; i < kCount; ++i) environment::unset("PELMORA_BULK_" + std::to_string(i));
  }
};

TEST(StartFrpcInstance, AnEnvironmentTooLargeForAClientFailsAtOnceAndNamesTheCause) {
  TunnelFixture fixture;
  script("31", "out up\nexit 0");
  {
    OversizedEnvironment bulk;
    auto answer = fixture.start("31", "31");
    ASSERT_FALSE(answer.ok());
    // rfind with position 0 checks that the error starts with this text.
    EXPECT_EQ(answer.error().rfind("无法启动 frpc: 环境变量过多: ", 0), 0u) << answer.error();
    EXPECT_NE(answer.error().find("请在设置中删减环境变量"), std::string::npos) << answer.error();
    EXPECT_FALSE(fixture.core().frpc_processes().contains("31"));
  }
  // Once the bulk is gone the same id starts, so the failure registered nothing and the client
  // environment follows the smaller one.
  ASSERT_TRUE(fixture.start("31", "31").ok());
  EXPECT_TRUE(fixture.wait_for_messages("frpc-log-31", 1));
}

TEST(ClientEnvironment, IsBuiltAgainOnlyAfterTheEnvironmentChanged) {
  environment::unset("BYPASS_PROXY");
  // With no change between the calls, both answers hold the same object, compared through get().
  auto first = tunnels::client_environment();
  auto second = tunnels::client_environment();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->get(), second->get());

  ASSERT_TRUE(environment::set("PELMORA_CHANGED", "1").ok());
  auto third = tunnels::client_environment();
  ASSERT_TRUE(third.ok());
  // Any change to the environment, here a new variable, yields a newly built object that includes
  // it.
  EXPECT_NE(third->get(), first->get());
  const auto& variables = **third;
  EXPECT_NE(std::find(variables.begin(), variables.end(), std::pair<std::string, std::string>("PELMORA_CHANGED", "1")),
            variables.end());
  environment::unset("PELMORA_CHANGED");
}

TEST(StartFrpcInstance, SelfEndedChildBlocksItsIdUntilAStatusCheck) {
  TunnelFixture fixture;
  script("3", "out bye\nexit 0");
  ASSERT_TRUE(fixture.start("3", "3").ok());
  // Each successful start adds one tray menu rebuild.
  EXPECT_EQ(fixture.tray_rebuilds(), 1);
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-3", 1));
  // The ended child is still registered, so a new start of its id is refused.
  auto again = fixture.start("3", "3");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "该隧道已经在运行中");

  // Where ended children linger as zombies, a single status check must reap the child and drop the
  // entry; elsewhere the check is polled until it reports false.
  if (testing::kEndedChildrenLinger) {
    ASSERT_TRUE(eventually([&] { return testing::zombie_children() == 1; }));
    EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", "3"}}), false);
  } else {
    EXPECT_TRUE(eventually([&] { return *fixture.invoke("check_frpc_status", {{"id", "3"}}) == false; }));
  }
  EXPECT_EQ(testing::zombie_children(), 0);
  EXPECT_FALSE(fixture.core().frpc_processes().contains("3"));
  // The client that ended by itself leaves the tray menu.
  EXPECT_EQ(fixture.tray_rebuilds(), 2);
  EXPECT_EQ(fixture.shell().tray_menu(), system::build_tray_menu({}));
  // An id that was never started is reported as not running.
  EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", "never"}}), false);

  script("3", "sleep forever");
  ASSERT_EQ(*fixture.start("3", "3"), "启动成功");
  // A check on a live child answers true and keeps it registered, so a second check agrees.
  EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", "3"}}), true);
  EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", "3"}}), true);
  EXPECT_EQ(fixture.tray_rebuilds(), 3);
}

TEST(StartFrpcInstance, OverlappingStartsOfOneIdStartOneChild) {
  TunnelFixture fixture;
  script("4", "sleep forever");
  // The lambdas capture the fixture by reference; every future is waited on below, before the
  // fixture goes away.
  std::vector<std::future<Result<Json>>> starts;
  for (int i = 0; i < 8; ++i)
    starts.push_back(std::async(std::launch::async, [&] { return fixture.start("4", "4"); }));
  int started = 0;
  for (auto& start : starts) {
    auto answer = start.get();
    if (answer.ok())
      ++started;
    else
      EXPECT_EQ(answer.error(), "该隧道已经在运行中");
  }
  // Exactly one of the eight overlapping starts wins; the rest get the "already running" error and
  // add no rebuild.
  EXPECT_EQ(started, 1);
  EXPECT_EQ(fixture.tray_rebuilds(), 1);
}

TEST(StartFrpcInstance, TrayMenuListsTheTunnelUntilItStops) {
  TunnelFixture fixture;
  script("8", "sleep forever");
  ASSERT_TRUE(fixture.start("8", "8").ok());
  EXPECT_EQ(fixture.tray_rebuilds(), 1);
  // The menu lists each running tunnel by its id with the name the fixture supplies.
  EXPECT_EQ(fixture.shell().tray_menu(), system::build_tray_menu({{"8", "隧道 8"}}));
  ASSERT_TRUE(fixture.invoke("stop_frpc_instance", {{"id", "8"}}).ok());
  EXPECT_EQ(fixture.tray_rebuilds(), 2);
  EXPECT_EQ(fixture.shell().tray_menu(), system::build_tray_menu({}));
}

TEST(StopFrpcInstance, KillsTheTreeAndBothReadersEnd) {
  TunnelFixture fixture;
  int descriptors = testing::open_descriptor_count();
  // The fake client starts a grandchild, writes a line to its error stream and then never ends.
  script("6", "grandchild 60000\nerr holding\nsleep forever");
  ASSERT_TRUE(fixture.start("6", "6").ok());
  EXPECT_EQ(fixture.tray_rebuilds(), 1);
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-6", 2));
  pid_t grandchild = std::stoi(wait_for_line(fixture, "frpc-log-6", "GRANDCHILD "));
  // Two more descriptors while the child runs: one pipe for each of its two output streams.
  if (testing::descriptors_countable()) EXPECT_EQ(testing::open_descriptor_count(), descriptors + 2);

  auto stopped = fixture.invoke("stop_frpc_instance", {{"id", "6"}});
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  // A successful stop answers null.
  EXPECT_EQ(*stopped, nullptr);
  EXPECT_EQ(fixture.tray_rebuilds(), 2);
  // The grandchild dies too, so the stop ends the whole process tree, not just the direct child.
  EXPECT_TRUE(eventually([&] { return !testing::process_alive(grandchild); }));
  // The readers close their pipes when the streams end.
  EXPECT_TRUE(eventually([&] { return testing::open_descriptor_count() == descriptors; }));
  EXPECT_EQ(testing::zombie_children(), 0);

  // The stopped id is gone, so a second stop fails and no rebuild follows.
  auto again = fixture.invoke("stop_frpc_instance", {{"id", "6"}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "进程不存在");
  EXPECT_EQ(fixture.tray_rebuilds(), 2);
}

TEST(StopFrpcInstance, StopsAnExitedChildAndLeavesOtherTunnelsRunning) {
  TunnelFixture fixture;
  testing::TempDir temp;
  auto go = temp.path() / "go";
  script("20", "out a\nsleep forever");
  // Tunnel 21 waits for the go file, so its later output arrives only after the other two tunnels
  // have been stopped.
  script("21", "out b\nwaitfor " + go.string() + "\nout b after\nerr b after\nsleep forever");
  script("22", "exit 0");
  ASSERT_TRUE(fixture.start("20", "20").ok());
  ASSERT_TRUE(fixture.start("21", "21").ok());
  ASSERT_TRUE(fixture.start("22", "22").ok());
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-20", 1));
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-21", 1));

  EXPECT_EQ(*fixture.invoke("stop_frpc_instance", {{"id", "20"}}), nullptr);
  // Tunnel 22 ended by itself and is still a zombie until it is stopped.
  if (testing::kEndedChildrenLinger)
    EXPECT_TRUE(eventually([&] { return testing::zombie_children() == 1; }));  // 22 not yet asked about
  // Stopping a child that has already exited still succeeds and reaps it.
  EXPECT_EQ(*fixture.invoke("stop_frpc_instance", {{"id", "22"}}), nullptr);
  EXPECT_EQ(testing::zombie_children(), 0);
  // Three starts and two stops with no turn of the main loop between them
  // end in one rebuild.
  EXPECT_EQ(fixture.tray_rebuilds(), 1);
  EXPECT_EQ(fixture.shell().tray_menu(), system::build_tray_menu({{"21", "隧道 21"}}));

  // Releases tunnel 21 so the test can show it still runs and reads both streams.
  testing::write_file(go, "");
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-21", 3));
  auto lines = fixture.messages("frpc-log-21");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "b after"), lines.end());
  // Lines from the error stream arrive with a prefix; lines from the standard stream arrive as
  // written.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "错误: b after"), lines.end());
  EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", "21"}}), true);
  // Only tunnel 21 is left in the registry, with the name and remote given at its start.
  auto listing = fixture.core().frpc_processes().snapshot();
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0].id, "21");
  EXPECT_EQ(listing[0].name, "隧道 21");
  EXPECT_EQ(listing[0].remote, "node.example:21");
}

TEST(KillAllProcesses, EndsEveryClientAndLeavesEntriesForTheStatusCheck) {
  TunnelFixture fixture;
  // With nothing running, the command still answers null.
  EXPECT_EQ(*fixture.invoke("kill_all_processes"), nullptr);  // none running

  script("30", "sleep forever");
  script("31", "sleep forever");
  ASSERT_TRUE(fixture.start("30", "30").ok());
  ASSERT_TRUE(fixture.start("31", "31").ok());
  // One from an earlier run of the launcher, not registered.
  platform::LaunchSpec stray{fixture.data_dir() / fixture.client_file_name(), {"-p", "30"}, environment::snapshot()};
  auto earlier = platform::start_process(stray);
  ASSERT_TRUE(earlier.ok());
  // The same program under another name is not a client image.
  std::filesystem::copy_file(testing::fake_frpc_path(), fixture.data_dir() / "other_name");
  stray.program = fixture.data_dir() / "other_name";
  auto other = platform::start_process(stray);
  ASSERT_TRUE(other.ok());
  // Whatever the settings name as the client's file, the kill goes by the
  // client's own image name.
  ASSERT_TRUE(fixture.core().config().update([](settings::Config& config) -> Status {
    config.frpc_filename = "other_name";
    return {};
  }).ok());

  EXPECT_EQ(*fixture.invoke("kill_all_processes"), nullptr);
  // The unregistered client image ends too.
  EXPECT_TRUE(eventually([&] { return earlier->child.has_ended().value(); }));
  EXPECT_FALSE(other->child.has_ended().value());
  // Killing everything does not remove entries; the status check does that.
  EXPECT_TRUE(fixture.core().frpc_processes().contains("30"));
  EXPECT_TRUE(fixture.core().frpc_processes().contains("31"));
  // Killing everything adds no rebuild.
  EXPECT_EQ(fixture.tray_rebuilds(), 1);
  if (testing::kEndedChildrenLinger) EXPECT_TRUE(eventually([&] { return testing::zombie_children() == 2; }));
  for (const char* id : {"30", "31"}) {
    if (!testing::kEndedChildrenLinger) {
      EXPECT_TRUE(eventually([&] { return *fixture.invoke("check_frpc_status", {{"id", id}}) == false; }));
      continue;
    }
    // With lingering children, one check per id reaps it and removes its entry.
    EXPECT_EQ(*fixture.invoke("check_frpc_status", {{"id", id}}), false);
    EXPECT_FALSE(fixture.core().frpc_processes().contains(id));
  }
  // The removals of both entries add one rebuild between them.
  EXPECT_EQ(fixture.tray_rebuilds(), 2);
  EXPECT_EQ(fixture.shell().tray_menu(), system::build_tray_menu({}));
  EXPECT_EQ(testing::zombie_children(), 0);
  // The copy is stopped here, since nothing in the test ended it.
  ASSERT_TRUE(other->child.kill_tree().ok());
}

TEST(FrpcProcesses, HundredChildrenLeaveNoThreadPipeOrZombie) {
  // The bodies are called directly, so that the worker pool's threads do
  // not blur the count.
  TunnelFixture fixture;
  app::LauncherState& core = fixture.core();
  // A sanitizer's runtime starts a helper thread of its own along with the
  // first thread the process makes; let that happen before the count.
  std::thread([] {}).join();
  const int threads = testing::thread_count();
  const int descriptors = testing::open_descriptor_count();

  for (int i = 0; i < 100; ++i) {
    std::string id = std::to_string(i);
    // Calls the start directly with the registry and client setup; the fields are the id, token,
    // id again, name and remote.
    auto start = [&] {
      return tunnels::start_frpc_instance(core.frpc_processes(), core.client_setup(), {id, "token", id, "name", "remote"});
    };
    auto answer = start();
#ifdef _WIN32
    // Under a loaded Wine a child now and then ends while Wine still starts
    // it, which its parent hears as an internal error; this case is about
    // what a hundred children leave behind, so that start is made again.
    if (!answer.ok() && answer.error().find("(os error 1359)") != std::string::npos) answer = start();
#endif
    ASSERT_TRUE(answer.ok()) << answer.error();
  }
  EXPECT_EQ(core.frpc_processes().snapshot().size(), 100u);
#ifdef _WIN32
  // Wine starts and ends threads of its own now and then.
  EXPECT_NEAR(testing::thread_count(), threads + 200, 2);
#else
  // Two threads per child, matching the two pipes per child counted for descriptors.
  EXPECT_EQ(testing::thread_count(), threads + 200);
#endif
  if (testing::descriptors_countable()) EXPECT_EQ(testing::open_descriptor_count(), descriptors + 200);
  // Waits for the last child's output so that every child is running before the stops begin.
  ASSERT_TRUE(fixture.wait_for_messages("frpc-log-99", 1));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(tunnels::stop_frpc_instance(core.frpc_processes(), std::to_string(i)).ok());

#ifdef _WIN32
  EXPECT_TRUE(eventually([&] { return testing::thread_count() <= threads + 1; })) << testing::thread_count();
#else
  // The reader threads end once their streams close, so the count returns to its starting value.
  EXPECT_TRUE(eventually([&] { return testing::thread_count() == threads; })) << testing::thread_count();
#endif
  EXPECT_TRUE(eventually([&] { return testing::open_descriptor_count() == descriptors; }));
  EXPECT_EQ(testing::zombie_children(), 0);
  EXPECT_TRUE(core.frpc_processes().snapshot().empty());
}

}  // namespace
}  // namespace pelmora

namespace pelmora {
namespace {

// Both kinds of client: one that takes a broken output pipe as an error
// and one that dies of it, as Go programs do.
TEST(QuitKeepingTunnels, ClientOutlivesTheLauncherAndKeepsWriting) {
  // The empty first step is the client that treats a broken pipe as an error; "sigpipe\n" is the
  // one that dies of it.
  for (const char* first_step : {"", "sigpipe\n"}) {
    testing::TempDir temp;
    auto pid_file = temp.path() / "pid", go = temp.path() / "go", marker = temp.path() / "wrote";
    // The host program starts a tunnel with this script and then quits, leaving the client
    // running.
    platform::LaunchSpec host{PELMORA_TUNNEL_HOST, {}, environment::snapshot()};
    // The client records its pid, waits for the go file, writes 200000 bytes to each stream and
    // then creates the marker, so the marker proves it survived writing after the launcher was
    // gone.
    environment::assign(host.environment, "FAKE_FRPC_SCRIPT",
                        first_step + ("pidfile " + pid_file.string() + "\nout up\nwaitfor " + go.string() +
                                      "\nflood out 200000\nflood err 200000\ntouch " + marker.string() +
                                      "\nsleep forever"));
    // The client is meant to outlive the launcher: it ends with the case,
    // however the case ends.
    struct KillClient {
      std::filesystem::path pid_file;
      // Waits up to two seconds for the pid file; a pid above 1 rules out the 0 that strtol
      // returns for empty or non-numeric text.
      ~KillClient() {
        std::string text;
        eventually([&] { return !(text = testing::read_file(pid_file)).empty(); }, std::chrono::milliseconds(2000));
        const long pid = std::strtol(text.c_str(), nullptr, 10);
        if (pid > 1) testing::kill_process(static_cast<pid_t>(pid));
      }
    } kill_client{pid_file};
    // The 20 second limit only ends a host that hangs.
    auto quit = platform::run_program(host, std::chrono::seconds(20));
    ASSERT_TRUE(quit.ok()) << quit.error();
    ASSERT_EQ(quit->exit_code, 0) << quit->standard_output << quit->standard_error;
    EXPECT_FALSE(quit->timed_out);
    // The host prints the start's answer as a JSON string on its last line.
    EXPECT_TRUE(quit->standard_output.ends_with("\"启动成功\"\n"));

    // The client creates the file before it writes the number.
    ASSERT_TRUE(eventually([&] { return !testing::read_file(pid_file).empty(); }));
    pid_t client = std::stoi(testing::read_file(pid_file));
    testing::write_file(go, "");  // write only once the launcher has gone
    // The client got past both floods and created the marker.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); })) << first_step;
    EXPECT_TRUE(testing::process_alive(client)) << first_step;
  }
}

}  // namespace
}  // namespace pelmora
