/*
 * Tests the local client version probe and its commands: reading a version from output text, file
 * names for each platform, and the outcomes of running the fake client with "-v" as scripted by
 * FAKE_FRPC_VERSION_SCRIPT. The Probe fixture copies the fake client under the configured name and
 * resets the recorded filename and version before each case. That way a test can tell whether the
 * probe saved a version and which log events it sent. VersionScript scopes the script variable to
 * one case. The get_frpc_cli_version, get_frpc_version and check_and_download commands are checked
 * through the fixture's invoke, including failures from settings and event delivery.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/environment.hpp"
#include "support/core_fixture.hpp"
#ifdef __linux__
#include "support/immutable_folder.hpp"
#endif
#include "support/process_census.hpp"
#include "support/temp_dir.hpp"
#include "tunnels/client_name.hpp"
#include "tunnels/client_platform.hpp"
#include "tunnels/version_output.hpp"
#include "tunnels/version_probe.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

// Sets what the fake client does on "-v" for the life of the object.
class VersionScript {
 public:
  // The status of the set is ignored; the destructor removes the variable so that a later case
  // does not inherit the script.
  explicit VersionScript(const std::string& script) { (void)environment::set("FAKE_FRPC_VERSION_SCRIPT", script); }
  ~VersionScript() { environment::unset("FAKE_FRPC_VERSION_SCRIPT"); }
};

class Probe : public ::testing::Test {
 protected:
  // Puts the fake client in place under the configured name.
  void install_fake(const std::string& name = std::string(tunnels::kDefaultClientFileName)) {
    // Overwriting allows the fake client to be installed again over an existing copy.
    fs::copy_file(testing::fake_frpc_path(), fixture.data_dir() / name, fs::copy_options::overwrite_existing);
    // Records 0.1.0 as a known starting version, so a test can tell whether the probe saved a new
    // one.
    record(name, "0.1.0");
  }
  void record(std::optional<std::string> filename, std::optional<std::string> version) {
    ASSERT_TRUE(fixture.core().config().update([&](settings::Config& c) -> Status {
      c.frpc_filename = filename;
      c.frpc_version = version;
      return {};
    }).ok());
  }
  std::vector<app::HeadlessShell::Event> events() const { return fixture.shell().events(); }
  settings::Config config() { return *fixture.core().config().load(); }

  // Mutable so that the const events() can reach the fixture's shell.
  mutable testing::CoreFixture fixture;
};

TEST(VersionOutput, LastWordOfTheFirstLine) {
  struct Case {
    const char* output;
    std::optional<std::string> version;
  };
  // Only the first line is read, trimmed of any white space, including the wide and no-break
  // kinds. Its last word is the version; an empty first line gives none, even when a version
  // follows on the next line.
  const Case cases[] = {
      {"frpc version 1.2.3\n", "1.2.3"},
      {"1.2.3", "1.2.3"},
      {"  v0.51.0  \r\nnext line", "v0.51.0"},
      {"frpc\xE3\x80\x80v9\xC2\xA0", "v9"},  // ideographic and no-break spaces
      {"版本 一.二\n", "一.二"},
      {"\nfrpc version 1.2.3", std::nullopt},
      {"\r\n1.2.3", std::nullopt},
      {" \t \n", std::nullopt},
      {"", std::nullopt},
      {"a\rb c\r", "c"},  // a carriage return inside the line is white space
  };
  for (const auto& c : cases) EXPECT_EQ(tunnels::version_from_output(c.output), c.version) << c.output;
}

TEST(ClientPlatform, PlatformWordsAndNames) {
  auto windows = tunnels::client_platform("windows");
  ASSERT_TRUE(windows.ok());
  EXPECT_EQ(windows->executable, "frpc_windows_amd64.exe");
  EXPECT_EQ(windows->nested_executable, "frpc_windows_amd6464/frpc.exe");
  EXPECT_EQ(windows->extension, "zip");
  auto macos = tunnels::client_platform("macos");
  ASSERT_TRUE(macos.ok());
  EXPECT_EQ(macos->executable, "frpc_darwin_amd64");
  EXPECT_EQ(macos->nested_directory, "frpc_darwin_amd6464");
  EXPECT_EQ(macos->extension, "tar.gz");
  // An operating system word with no client build gives an error instead of names.
  EXPECT_EQ(tunnels::client_platform("freebsd").error(), "不支持的操作系统");
  // The probe's default name and the installer's name are the same file.
  EXPECT_EQ(tunnels::client_platform(kOsWord)->executable, tunnels::kDefaultClientFileName);
}

TEST_F(Probe, OutcomeTable) {
  struct Case {
    const char* script;
    std::string version;
    bool saved;
    std::optional<std::string> log;
  };
  // A version is saved only when the first line holds one, and the log then carries the raw
  // output. When the first line is empty, the output is still logged but "unknown" is answered and
  // nothing is saved. A non-zero exit answers with the error stream and logs nothing, while output
  // that is not valid UTF-8 answers with the parser's message. A megabyte on the error stream does
  // not stop the probe from reading the version.
  const Case cases[] = {
      {"out frpc version 1.2.3", "1.2.3", true, "检测到本地版本:frpc version 1.2.3\n"},
      {"rawout 0.60.0", "0.60.0", true, "检测到本地版本:0.60.0"},
      {"flood err 1000000\nout frpc version 2.0", "2.0", true, "检测到本地版本:frpc version 2.0\n"},
      {"out \nout frpc version 1.2.3", "未知版本", false, "检测到本地版本:\nfrpc version 1.2.3\n"},
      {"err boom\nexit 1", "获取版本错误: boom\n", false, std::nullopt},
      {"exit 3", "获取版本错误: ", false, std::nullopt},
      {"err bad \\xff byte\nexit 2", "获取版本错误: bad \xEF\xBF\xBD byte\n", false, std::nullopt},
      {"out ok\nrawout \\xfe", "解析输出错误: 输出不是有效的 UTF-8 (invalid utf-8 sequence from index 3)", false,
       std::nullopt},
  };
  install_fake();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Each case starts again from the same name and version 0.1.0.
    record(std::string(tunnels::kDefaultClientFileName), "0.1.0");
    // Only events sent after this point belong to the current case.
    std::size_t before = events().size();
    VersionScript script(c.script);
    // Room for a client start on a loaded machine (seconds under Wine):
    // the limit only ends a case that hangs.
    auto answer = tunnels::detect_frpc_version(fixture.core().client_setup(), {std::chrono::seconds(60)});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->version, c.version);
    EXPECT_EQ(config().frpc_version, c.saved ? c.version : "0.1.0");
    auto all = events();
    std::vector<std::string> logs;
    for (std::size_t i = before; i < all.size(); ++i) logs.push_back(all[i].payload.at("message"));
    EXPECT_EQ(logs, c.log ? std::vector<std::string>{*c.log} : std::vector<std::string>{});
  }
}

TEST_F(Probe, ClientsThatCannotRunOrHang) {
  install_fake();
  VersionScript script("sleep forever");
  auto hung = tunnels::detect_frpc_version(fixture.core().client_setup(), {std::chrono::milliseconds(300)});
  ASSERT_TRUE(hung.ok());
  // A client that does not end within the limit is answered with a wait error naming the limit.
  EXPECT_EQ(hung->version, "等待输出错误: 客户端在 300 ms 内没有结束");

  testing::write_file(fixture.data_dir() / "not_a_program", "just text");
  record("not_a_program", "0.1.0");
  auto broken = tunnels::detect_frpc_version(fixture.core().client_setup());
  ASSERT_TRUE(broken.ok());
  // A file that cannot be run answers with a start error and changes neither the settings nor the
  // events.
  EXPECT_EQ(broken->version.rfind("错误: 无法启动客户端: ", 0), 0u) << broken->version;
  EXPECT_EQ(config().frpc_version, "0.1.0");
  EXPECT_TRUE(events().empty());
}

TEST_F(Probe, MissingFileNameIsStoredFirstAndTheFileLookedForNext) {
  install_fake();
  record(std::nullopt, std::nullopt);
  const std::string name(tunnels::kDefaultClientFileName);
  const std::string path = (fixture.data_dir() / name).string();

  // With no name recorded, the first call stores the default name and answers "未知" without running
  // the client.
  auto first = fixture.invoke("get_frpc_cli_version", {{"app", {}}});
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, Json({{"filename", name}, {"path", path}, {"version", "未知"}}).dump());
  EXPECT_EQ(config().frpc_filename, name);
  EXPECT_TRUE(events().empty());

  // The second call finds the stored name, runs the fake client and saves the version it reports.
  auto second = fixture.invoke("get_frpc_cli_version");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, R"({"filename":)" + Json(name).dump() + R"(,"path":)" + Json(path).dump() +
                         R"(,"version":"0.0.0-fake"})");
  EXPECT_EQ(config().frpc_version, "0.0.0-fake");
}

#ifdef __linux__
// The default name that cannot be stored fails the probe with the saver's
// text, and the settings stay as they were: a data directory that can be
// read but not written.
TEST_F(Probe, DefaultFileNameThatCannotBeSavedFailsTheProbe) {
  record(std::nullopt, "0.2.0");
  (void)config();  // a file that holds its migrated record is read without a write
  const std::string before = testing::read_file(fixture.data_dir() / "config.json");
  {
    testing::ImmutableFolder held(fixture.data_dir());
    // The test is skipped where the folder cannot be made read-only.
    if (!held.held()) GTEST_SKIP() << "no immutable folder here: " << held.why_not();
    auto answer = fixture.invoke("get_frpc_cli_version");
    ASSERT_FALSE(answer.ok()) << *answer;
    EXPECT_EQ(answer.error().rfind("无法保存配置: 保存配置文件失败: ", 0), 0u) << answer.error();
  }
  // The failed save leaves the settings file byte for byte as before.
  EXPECT_EQ(testing::read_file(fixture.data_dir() / "config.json"), before);
  EXPECT_FALSE(config().frpc_filename.has_value());
  EXPECT_TRUE(events().empty());
}
#endif

TEST_F(Probe, ConfiguredFileMissingOrOutsideAnswersUnknown) {
  // A real program one folder up is not run through a name that leads there.
  fs::copy_file(testing::fake_frpc_path(), fixture.data_dir().parent_path() / "outside_frpc");
  for (const char* name : {"gone_frpc", "../outside_frpc"}) {
    SCOPED_TRACE(name);
    record(name, "0.3.0");
    auto answer = tunnels::detect_frpc_version(fixture.core().client_setup());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(answer->version, "未知");
    // The path answered is the data folder joined with the name as configured.
    EXPECT_EQ(answer->path, (fixture.data_dir() / name).string());
    EXPECT_EQ(config().frpc_version, "0.3.0");
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(Probe, AFailedLogEndsTheProbeAndSettingsErrorsReachThePage) {
  install_fake();
  // Every event delivery now fails, and the probe's first log ends it with that error.
  fixture.shell().fail_delivery([](const app::HeadlessShell::Event&) { return std::optional<std::string>("no window"); });
  auto answer = fixture.invoke("get_frpc_cli_version");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "no window");

  // With settings that cannot be parsed, each of the three commands fails with a message.
  testing::write_file(fixture.data_dir() / "config.json", "{ not json");
  for (const char* command : {"get_frpc_cli_version", "get_frpc_version", "check_and_download"}) {
    auto broken = fixture.invoke(command);
    ASSERT_FALSE(broken.ok()) << command;
    EXPECT_FALSE(broken.error().empty());
  }
}

TEST_F(Probe, RecordedVersion) {
  auto fresh = fixture.invoke("get_frpc_version");
  ASSERT_TRUE(fresh.ok());
  // With no version recorded, the answer is an empty string.
  EXPECT_EQ(*fresh, "");
  record("x", "0.61.1");
  EXPECT_EQ(*fixture.invoke("get_frpc_version", {{"app", 1}}), "0.61.1");
  // Reading the version leaves the recorded filename untouched.
  EXPECT_EQ(fixture.core().config().load()->frpc_filename, "x");
}

TEST_F(Probe, CheckAndDownload) {
  struct Case {
    std::optional<std::string> filename;
    bool present;
    const char* answer;
    std::vector<std::string> events;
  };
  // A file that exists in the data folder counts only under its plain name; a name that leads up
  // out of the folder needs a download. An empty or absent name also logs a message before the
  // need_download event.
  const Case cases[] = {
      {"frpc_linux_amd64", true, "frpc 已存在", {}},
      {"frpc_linux_amd64", false, "需要下载 frpc", {"need_download"}},
      {"../com.pm-dkz.app/frpc_linux_amd64", true, "需要下载 frpc", {"need_download"}},
      {"", false, "需要下载 frpc", {"log:frpc 文件名为空", "need_download"}},
      {std::nullopt, false, "需要下载 frpc", {"log:frpc 文件名为空", "need_download"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer + std::string(" ") + c.filename.value_or("(absent)"));
    // A fresh fixture per case keeps the events of one case out of the next.
    testing::CoreFixture fresh;
    ASSERT_TRUE(fresh.core().config().update([&](settings::Config& cfg) -> Status {
      cfg.frpc_filename = c.filename;
      return {};
    }).ok());
    if (c.present) testing::write_file(fresh.data_dir() / "frpc_linux_amd64", "client");
    auto answer = fresh.invoke("check_and_download");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, c.answer);
    std::vector<std::string> seen;
    for (const auto& e : fresh.shell().events()) {
      if (e.name == "log") {
        seen.push_back("log:" + e.payload.at("message").get<std::string>());
      } else {
        seen.push_back(e.name);
        // Every event other than a log carries true and goes to every window.
        EXPECT_EQ(e.payload, Json(true));
        EXPECT_EQ(e.target, EventTarget::Everyone);
      }
    }
    EXPECT_EQ(seen, c.events);
  }
}

}  // namespace
}  // namespace pelmora
