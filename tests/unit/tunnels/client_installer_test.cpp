/*
 * Tests the frpc client installer end to end. Each CoreFixture core has dev_api pointed at a local
 * HttpTestServer, which answers the release query at /commonQuery/get and serves archives below
 * /dl/. A test starts an install either with fixture.invoke("download_frpc") or with
 * tunnels::download_frpc and InstallOptions, which choose the OS and the limits. It then checks
 * the answer text, the log lines the headless shell received, the files in the data folder, the
 * saved version and file name, and the requests the server saw. Many cases build a fresh
 * CoreFixture so settings and files start empty, while all cases share one server whose routes are
 * replaced case by case.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "support/core_fixture.hpp"
#include "support/http_test_server.hpp"
#ifdef __linux__
#include "support/immutable_folder.hpp"
#endif
#include "support/raw_socket_server.hpp"
#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tunnels/client_installer.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::TestResponse;

// A core whose release query and archive download go to a local server.
class Installer : public ::testing::Test {
 protected:
  // Every release query from this core goes to the local server.
  Installer() { fixture.core().endpoints().dev_api = server.base_url(); }

  // Serves `latest` with one download base below /dl/.
  void serve_release(const std::string& latest) {
    // Release JSON whose first source is the local /dl/ base and whose second points at a .invalid
    // host that never resolves. The downloads these tests expect all reach the first.
    serve_release_body(R"({"flag":true,"data":{"latest":")" + latest + R"(","source":[{"label":"主线","value":")" +
                       server.base_url() + R"(/dl/"},{"label":"备用","value":"https://mirror.invalid/"}]}})");
  }
  void serve_release_body(const std::string& body) {
    server.route("GET", "/commonQuery/get", TestResponse::json(body));
  }

  // Messages of the "log" events in the order the shell received them.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const auto& event : fixture.shell().events())
      if (event.name == "log") lines.push_back(event.payload.at("message").get<std::string>());
    return lines;
  }

  // Counts requests whose path starts with /dl/, that is, archive downloads.
  std::size_t downloads() const {
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.rfind("/dl/", 0) == 0) ++n;
    return n;
  }

  // Writes version and file name into settings through update, and nullopt clears a field. The
  // assertion stops only this helper, not the calling test.
  void record_installed(const std::optional<std::string>& version, const std::optional<std::string>& filename) {
    auto saved = fixture.core().config().update([&](settings::Config& c) -> Status {
      c.frpc_version = version;
      c.frpc_filename = filename;
      return {};
    });
    ASSERT_TRUE(saved.ok()) << saved.error();
  }

  settings::Config config() { return *fixture.core().config().load(); }
  fs::path dir() const { return fixture.data_dir(); }

  HttpTestServer server;
  // mutable so the const helpers can read the shell's events.
  mutable testing::CoreFixture fixture;
};

#ifndef _WIN32  // tar.gz clients
// The client sits in a folder named frpc_linux_amd6464 next to a LICENSE, and README.md is at the
// root. The installer has to bring the client out as frpc_linux_amd64 in the data folder.
std::string linux_archive_nested() {
  return testing::build_tar_gz({{"frpc_linux_amd6464", "", 0755, true},
                                {"frpc_linux_amd6464/frpc", "new client", 0755},
                                {"frpc_linux_amd6464/LICENSE", "license"},
                                {"README.md", "readme"}});
}

TEST_F(Installer, InstallsTheNestedLinuxClientAndRecordsIt) {
  serve_release("v0.51.0/");
  const std::string archive = linux_archive_nested();
  server.route("GET", "/dl/v0.51.0/frpc_linux_amd64.tar.gz", TestResponse::text(200, archive, "application/gzip"));
  // No version and a different file name are on record, so the installer must download.
  record_installed(std::nullopt, "other_name");

  auto answer = fixture.invoke("download_frpc", {{"app", {}}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "下载完成");
  // The URL is the source base + latest + archive name, so "v0.51.0/" keeps its "v" and slash in
  // the path. The saved version drops the trailing slash and becomes "v0.51.0".
  const std::string url = server.base_url() + "/dl/v0.51.0/frpc_linux_amd64.tar.gz";
  // A text response declares its length, so the size line and the downloaded line both give
  // archive.size().
  EXPECT_EQ(log_lines(), (std::vector<std::string>{
                             "开始获取最新版本信息...",
                             "未检测到 frpc 文件，开始下载...",
                             "开始下载: " + url,
                             "文件大小: " + std::to_string(archive.size()) + " bytes",
                             "已下载: " + std::to_string(archive.size()) + " bytes",
                             "正在解压文件...",
                             "下载和安装完成",
                         }));
  EXPECT_EQ(testing::read_file(dir() / "frpc_linux_amd64"), "new client");
  EXPECT_NE(fs::status(dir() / "frpc_linux_amd64").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The nested folder is gone once the client has moved out, while README.md stays at the root.
  EXPECT_FALSE(fs::exists(dir() / "frpc_linux_amd6464"));
  EXPECT_EQ(testing::read_file(dir() / "README.md"), "readme");
  auto saved = config();
  EXPECT_EQ(saved.frpc_version, "v0.51.0");
  EXPECT_EQ(saved.frpc_filename, "frpc_linux_amd64");

  auto requests = server.requests();
  // Exactly two requests: the release query with key=software, then the archive, both carrying a
  // user agent built from the platform and kAppVersion.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/commonQuery/get?key=software");
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("user-agent"), fmt::format("Pelmora-DKZ/linux-{}", kAppVersion));
  }
}

TEST_F(Installer, SameVersionAndClientPresentChangesNothing) {
  // The leading slash is trimmed from latest, so "/0.51.0" matches the recorded "0.51.0" and, with
  // the client present, nothing is downloaded.
  serve_release("/0.51.0");
  testing::write_file(dir() / "frpc_linux_amd64", "old client");
  record_installed("0.51.0", "frpc_linux_amd64");

  auto answer = fixture.invoke("download_frpc");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "已经是最新版本");
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"开始获取最新版本信息...", "当前版本: 0.51.0, 最新版本: 0.51.0",
                                                   "已经是最新版本"}));
  EXPECT_EQ(testing::read_file(dir() / "frpc_linux_amd64"), "old client");
  EXPECT_EQ(downloads(), 0u);
}

TEST_F(Installer, ReinstallsWhenOnlyOneOfVersionAndFileMatches) {
  serve_release("0.51.0/");
  server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz",
               TestResponse::text(200, testing::build_tar_gz({{"frpc_linux_amd64", "root client", 0755}})));
  struct Case {
    std::optional<std::string> recorded;
    bool present;
    std::string second_line;
  };
  // Reinstall cases: version absent but file present, an older version, the same version with the
  // file missing, and a recorded "0.51.0/", which is not trimmed and so differs from the trimmed
  // latest.
  const Case cases[] = {
      {std::nullopt, true, "当前版本: , 最新版本: 0.51.0"},
      {"0.50.0", true, "当前版本: 0.50.0, 最新版本: 0.51.0"},
      {"0.51.0", false, "未检测到 frpc 文件，开始下载..."},
      {"0.51.0/", true, "当前版本: 0.51.0/, 最新版本: 0.51.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second_line);
    // A fresh fixture per case keeps settings and files from leaking between cases, while the
    // shared server keeps its routes.
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    ASSERT_TRUE(fresh.core().config().update([&](settings::Config& cfg) -> Status {
      cfg.frpc_version = c.recorded;
      return {};
    }).ok());
    if (c.present) testing::write_file(fresh.data_dir() / "frpc_linux_amd64", "old");
    auto answer = fresh.invoke("download_frpc");
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "下载完成");
    // Event 1 is the second log line, the first one that differs between the cases.
    EXPECT_EQ(fresh.shell().events().at(1).payload.at("message"), c.second_line);
    EXPECT_EQ(testing::read_file(fresh.data_dir() / "frpc_linux_amd64"), "root client");
    // The saved version is the trimmed one, whatever was recorded before.
    EXPECT_EQ(fresh.core().config().load()->frpc_version, "0.51.0");
  }
}
#endif

// Zip installs go through a temporary file under .frpc-install, which must be removed after
// unpacking, for both a root layout and a nested one.
TEST_F(Installer, WindowsZipThroughTheTemporaryFile) {
  serve_release("0.52.0/");
  struct Case {
    const char* what;
    std::vector<testing::ZipEntry> members;
  };
  const Case cases[] = {
      {"root layout, zstd with data descriptor", {{"frpc_windows_amd64.exe", "exe at root", 93, true}}},
      {"nested layout, bzip2", {{"frpc_windows_amd6464/", "", 0}, {"frpc_windows_amd6464/frpc.exe", "exe nested", 12},
                                {"frpc_windows_amd6464/frpc.toml", "x", 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    // Chunked, so the answer declares no length.
    TestResponse chunked;
    std::string zip = testing::build_zip(c.members);
    chunked.chunks = {zip.substr(0, 10), zip.substr(10)};
    server.route("GET", "/dl/0.52.0/frpc_windows_amd64.zip", chunked);

    tunnels::InstallOptions windows;
    windows.os_name = "windows";
    auto answer = tunnels::download_frpc(fresh.core().client_installer(), windows);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(*answer, "下载完成");
    std::vector<std::string> lines;
    for (const auto& e : fresh.shell().events()) lines.push_back(e.payload.at("message"));
    // The temporary path is logged, then removed together with the whole .frpc-install folder.
    const fs::path temporary = fresh.data_dir() / ".frpc-install" / "download" / "frpc.zip";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "开始获取最新版本信息...", "未检测到 frpc 文件，开始下载...",
                         "开始下载: " + server.base_url() + "/dl/0.52.0/frpc_windows_amd64.zip", "文件大小: 0 bytes",
                         "已下载: " + std::to_string(zip.size()) + " bytes", "临时文件路径: " + temporary.string(),
                         "开始解压文件...", "下载和安装完成"}));
    EXPECT_FALSE(fs::exists(fresh.data_dir() / ".frpc-install"));
    EXPECT_FALSE(fs::exists(fresh.data_dir() / "frpc_windows_amd6464"));
    // Both layouts leave frpc_windows_amd64.exe at the root, and the nested folder is removed.
    EXPECT_EQ(testing::read_file(fresh.data_dir() / "frpc_windows_amd64.exe"), c.members.size() == 1 ? "exe at root" : "exe nested");
    EXPECT_EQ(fresh.core().config().load()->frpc_filename, "frpc_windows_amd64.exe");
  }
}

#ifdef __linux__
// A temporary archive that stays behind is only a warning: the client is
// installed and recorded all the same. The folder that holds the archive
// turns immutable as the unpacking starts, so the archive can still be read
// but not removed.
TEST_F(Installer, UndeletableTemporaryArchiveIsAWarning) {
  serve_release("0.52.0/");
  server.route("GET", "/dl/0.52.0/frpc_windows_amd64.zip",
               TestResponse::text(200, testing::build_zip({{"frpc_windows_amd64.exe", "new client", 8}})));
  const fs::path download = dir() / ".frpc-install" / "download";
  std::optional<testing::ImmutableFolder> held;
  // Returning nullopt lets every message through. The callback is used only as a hook to make the
  // download folder immutable at the moment the unpack line is logged.
  fixture.shell().fail_delivery([&](const app::HeadlessShell::Event& e) -> std::optional<std::string> {
    if (e.payload.at("message").get<std::string>() == "开始解压文件...") held.emplace(download);
    return std::nullopt;
  });
  tunnels::InstallOptions windows;
  windows.os_name = "windows";
  auto answer = tunnels::download_frpc(fixture.core().client_installer(), windows);
  ASSERT_TRUE(held.has_value());
  // Without an immutable folder the scenario cannot be set up, so the test is skipped with the
  // reason.
  if (!held->held()) GTEST_SKIP() << "no immutable folder here: " << held->why_not();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "下载完成");

  auto lines = log_lines();
  ASSERT_GE(lines.size(), 3u);
  // The warning comes second to last, between the unpack line and the completion line, and must
  // name a cause after its prefix.
  const std::string warning = lines[lines.size() - 2];
  EXPECT_EQ(warning.rfind("警告：无法删除临时文件: ", 0), 0u) << warning;
  EXPECT_GT(warning.size(), std::string("警告：无法删除临时文件: ").size()) << "the warning names no cause";
  EXPECT_EQ(lines[lines.size() - 3], "开始解压文件...");
  EXPECT_EQ(lines.back(), "下载和安装完成");
  EXPECT_EQ(testing::read_file(dir() / "frpc_windows_amd64.exe"), "new client");
  EXPECT_EQ(config().frpc_version, "0.52.0");
  // Lifts the immutable flag so TempDir can clean up.
  held.reset();
}
#endif

// An error answer is not the archive: its status ends the install before
// anything is unpacked, for both archive kinds.
TEST_F(Installer, ErrorAnswersEndTheInstallWithTheirStatus) {
  // 404, 500 and a 302 redirect each end the install with the status in the error text.
  struct Case {
    std::string os;
    std::string archive;
    std::string client;
    int status;
    std::string message;
  } cases[] = {
      {"windows", "frpc_windows_amd64.zip", "frpc_windows_amd64.exe", 404, "下载失败: 服务器返回 404 Not Found"},
      {"windows", "frpc_windows_amd64.zip", "frpc_windows_amd64.exe", 500,
       "下载失败: 服务器返回 500 Internal Server Error"},
#ifndef _WIN32  // tar.gz clients
      {"linux", "frpc_linux_amd64.tar.gz", "frpc_linux_amd64", 500, "下载失败: 服务器返回 500 Internal Server Error"},
      {"linux", "frpc_linux_amd64.tar.gz", "frpc_linux_amd64", 302, "下载失败: 服务器返回 302 Found"},
#endif
  };
  for (const auto& c : cases) {
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    serve_release("0.52.0/");
    const std::string page = "<html><body>error</body></html>";
    server.route("GET", "/dl/0.52.0/" + c.archive, TestResponse::text(c.status, page, "text/html"));
    // An old client and a 0.51.0 record make any replacement or save visible.
    testing::write_file(fresh.data_dir() / c.client, "old");
    (void)fresh.core().config().update([&](settings::Config& config) -> Status {
      config.frpc_version = "0.51.0";
      config.frpc_filename = c.client;
      return {};
    });
    tunnels::InstallOptions options;
    options.os_name = c.os;
    auto answer = tunnels::download_frpc(fresh.core().client_installer(), options);
    ASSERT_FALSE(answer.ok()) << c.status;
    EXPECT_EQ(answer.error(), c.message);
    for (const auto& event : fresh.shell().events()) {
      if (event.name == "log")
        EXPECT_EQ(event.payload.at("message").get<std::string>().find("解压"), std::string::npos);
    }
    EXPECT_EQ(testing::read_file(fresh.data_dir() / c.client), "old") << c.status;
    // The staging folder is gone even on this failure.
    EXPECT_FALSE(fs::exists(fresh.data_dir() / ".frpc-install")) << c.status;
    EXPECT_EQ(fresh.core().config().load()->frpc_version, "0.51.0") << c.status;
  }
}

TEST_F(Installer, EscapingZipMemberFailsTheExtraction) {
  serve_release("0.52.0/");
  server.route("GET", "/dl/0.52.0/frpc_windows_amd64.zip",
               TestResponse::text(200, testing::build_zip({{"frpc_windows_amd64.exe", "x", 8}, {"../evil.exe", "x", 8}})));
  tunnels::InstallOptions windows;
  windows.os_name = "windows";
  auto answer = tunnels::download_frpc(fixture.core().client_installer(), windows);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("解压失败: ", 0), 0u) << answer.error();
  // An escaped evil.exe would sit in the data folder's parent.
  EXPECT_FALSE(fs::exists(dir().parent_path() / "evil.exe"));
  EXPECT_FALSE(config().frpc_version.has_value());
}

#ifndef _WIN32  // tar.gz clients
TEST_F(Installer, DownloadCutShortFailsAfterTheSizeLine) {
  serve_release("0.51.0/");
  TestResponse cut;
  // The raw answer declares 1000 bytes, sends 40 and then closes, so the download fails after the
  // size line and before the downloaded line.
  cut.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + linux_archive_nested().substr(0, 40);
  server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz", cut);
  testing::write_file(dir() / "frpc_linux_amd64", "old");
  record_installed("0.50.0", "frpc_linux_amd64");

  auto answer = fixture.invoke("download_frpc");
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(answer.error().empty());
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "文件大小: 1000 bytes");
  EXPECT_EQ(testing::read_file(dir() / "frpc_linux_amd64"), "old");
  EXPECT_EQ(config().frpc_version, "0.50.0");
}

TEST_F(Installer, BadReleaseAnswersKeepTheWorkingClient) {
  testing::write_file(dir() / "frpc_linux_amd64", "old");
  record_installed("0.50.0", "frpc_linux_amd64");
  struct Case {
    const char* body;
    const char* error_start;
  };
  const Case cases[] = {
      {R"({"data":{"latest":"0.51.0","source":[]}})", "版本信息中没有下载地址"},
      {R"({"data":{"latest":"0.51.0","source":[{"label":"x","value":"http://elsewhere.invalid/"}]}})",
       "下载地址必须使用 HTTPS: http://elsewhere.invalid/0.51.0frpc_linux_amd64.tar.gz"},
      {R"({"data":{"source":[]}})", "版本信息无效: error decoding response body: missing field `latest`"},
      {R"({"data":{"latest":51,"source":[]}})",
       "版本信息无效: error decoding response body: invalid type for `latest`"},
      {R"({"data":{"latest":"1","source":[{"value":"https://x/"}]}})",
       "版本信息无效: error decoding response body: missing field `label`"},
      {R"({"data":{"latest":"1","source":[]}} trailing)", "版本信息无效: error decoding response body"},
      {"<html>502 Bad Gateway</html>", "版本信息无效: error decoding response body"},
      {R"({"flag":false,"msg":"down"})", "版本信息无效: error decoding response body: missing field `data`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    serve_release_body(c.body);
    auto answer = fixture.invoke("download_frpc");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind(c.error_start, 0), 0u) << answer.error();
    EXPECT_EQ(testing::read_file(dir() / "frpc_linux_amd64"), "old");
  }
  // No case gets as far as a download.
  EXPECT_EQ(downloads(), 0u);
}
#endif

TEST_F(Installer, RefusalsBeforeAnyWork) {
  tunnels::InstallOptions other;
  // An unknown OS is refused before any network use.
  other.os_name = "freebsd";
  auto unsupported = tunnels::download_frpc(fixture.core().client_installer(), other);
  ASSERT_FALSE(unsupported.ok());
  EXPECT_EQ(unsupported.error(), "不支持的操作系统");

  // While the install lock is held, a second command is refused at once, with no request and no
  // log line.
  std::unique_lock running(fixture.core().client_install_lock());
  auto second = fixture.invoke("download_frpc");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "已有 frpc 下载任务正在进行，请稍后再试");
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(log_lines().empty());
}

#ifndef _WIN32  // tar.gz clients
TEST_F(Installer, AFailedLogLineEndsTheCommand) {
  serve_release("0.51.0/");
  server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz", TestResponse::text(200, linux_archive_nested()));
  struct Case {
    const char* line_start;
    std::size_t downloads;
    bool saved;  // the last line follows the save
  };
  // The failing message ends the command with its own error. Downloads is 0 while the failure hits
  // a line logged before the request, and 1 from the size line on. Only the last line comes after
  // the save, so only that case has a version on record.
  for (const auto& c : {Case{"开始获取最新版本信息", 0, false}, Case{"开始下载", 0, false}, Case{"文件大小", 1, false},
                        Case{"下载和安装完成", 1, true}}) {
    SCOPED_TRACE(c.line_start);
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    std::string prefix = c.line_start;
    fresh.shell().fail_delivery([prefix](const app::HeadlessShell::Event& e) -> std::optional<std::string> {
      if (e.payload.at("message").get<std::string>().rfind(prefix, 0) == 0) return "window is gone";
      return std::nullopt;
    });
    // The shared server's request log keeps growing across cases, so each case counts only its own
    // new downloads.
    std::size_t before = downloads();
    auto answer = fresh.invoke("download_frpc");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "window is gone");
    EXPECT_EQ(downloads() - before, c.downloads);
    EXPECT_EQ(fresh.core().config().load()->frpc_version.has_value(), c.saved);
  }
}

TEST_F(Installer, KeepsSettingsSavedDuringTheDownloadAndCapsTheSize) {
  serve_release("0.51.0/");
  const std::string archive = linux_archive_nested();
  // Another settings change is saved while the download runs. Both it and the new version must
  // survive the install.
  server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz", [&](const testing::TestRequest&) {
    (void)fixture.core().config().update([](settings::Config& c) -> Status {
      c.doh_addr = "https://doh.example/dns-query";
      return {};
    });
    return TestResponse::text(200, archive);
  });
  tunnels::InstallOptions capped;
  // A cap one byte below the archive's size refuses it with that byte count in the message.
  capped.limits.max_download_bytes = archive.size() - 1;
  auto refused = tunnels::download_frpc(fixture.core().client_installer(), capped);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), fmt::format("下载失败: 文件超过允许的 {} 字节", archive.size() - 1));

  auto answer = fixture.invoke("download_frpc");
  ASSERT_TRUE(answer.ok()) << answer.error();
  auto saved = config();
  EXPECT_EQ(saved.doh_addr, "https://doh.example/dns-query");
  EXPECT_EQ(saved.frpc_version, "0.51.0");
}

TEST_F(Installer, ArchiveWithoutTheClientOrAnUndeletableOldOneFails) {
  serve_release("0.51.0/");
  server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz",
               TestResponse::text(200, testing::build_tar_gz({{"unrelated.txt", "x"}})));
  // An archive without the client fails by naming it, and no version is recorded.
  auto empty = fixture.invoke("download_frpc");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "安装包中没有找到 frpc_linux_amd64");
  EXPECT_FALSE(config().frpc_version.has_value());

  // A folder in the client's place cannot be replaced by a file.
  server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz", TestResponse::text(200, linux_archive_nested()));
  // A non-empty folder stands where the client should go, so replacing it fails with the
  // can't-remove prefix.
  fs::create_directories(dir() / "frpc_linux_amd64" / "inside");
  auto stuck = fixture.invoke("download_frpc");
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error().rfind("无法删除旧版本: ", 0), 0u) << stuck.error();
}

TEST_F(Installer, StepFailuresEndWithTheirTexts) {
  struct Case {
    const char* what;
    std::string os;
    std::string source;  // the download base
    std::string archive;
    std::function<void(const fs::path& dir)> prepare;
    std::string error_start;
  };
  const std::string base = server.base_url() + "/dl/";
  const std::string nested_over_folder =
      testing::build_tar_gz({{"frpc_linux_amd64/keep", "x"}, {"frpc_linux_amd6464/frpc", "client", 0755}});
  const Case cases[] = {
      {"settings unreadable", "linux", base, linux_archive_nested(),
       [](const fs::path& dir) { testing::write_file(dir / "config.json", "{ broken"); }, ""},
      {"download refused", "linux", "https://127.0.0.1:1/", "", nullptr, "下载失败: Failed to connect"},
      {"not a tar.gz", "linux", base, "<html>oops</html>", nullptr, "解压失败: Unrecognized archive format"},
      {"nested client cannot be moved", "linux", base, nested_over_folder, nullptr, "无法重命名文件: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    auto platform = tunnels::client_platform(c.os);
    serve_release_body(R"({"data":{"latest":"0.9.0/","source":[{"label":"a","value":")" + c.source + R"("}]}})");
    // Archive name from the platform: frpc_ + archive_os + _amd64. + extension.
    server.route("GET", "/dl/0.9.0/frpc_" + platform->archive_os + "_amd64." + platform->extension,
                 TestResponse::text(200, c.archive));
    if (c.prepare) c.prepare(fresh.data_dir());
    std::string expected = c.error_start;
    if (expected.empty()) expected = fresh.core().config().load().error();
    tunnels::InstallOptions options;
    options.os_name = c.os;
    auto answer = tunnels::download_frpc(fresh.core().client_installer(), options);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(expected), std::string::npos) << answer.error();
  }
}


// Every entry below the folder, as generic relative paths, taken as a snapshot to compare before
// and after.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(entry.path().lexically_relative(folder).generic_string());
  return names;
}

// Whatever goes wrong between the release query and the new client's
// arrival, the working client, its record and the data directory stay as
// they were: the release is downloaded and unpacked in a staging folder that
// goes on every path.
TEST_F(Installer, FailedInstallsKeepTheWorkingClient) {
  // Answers the release query, then stalls the download on the same origin.
  auto stalling_base = std::make_shared<std::string>();
  // The release answer points downloads back at this same server. A download then gets a header
  // claiming 5000000 bytes, 1000 bytes of body and a stall. The base URL is known only after
  // construction, so the lambda holds a shared string that is filled in below.
  testing::RawSocketServer stalling([stalling_base](testing::RawSocketServer::Connection& c) {
    auto request = c.read_request();
    if (request && request->target.rfind("/commonQuery/get", 0) == 0) {
      c.send(testing::http_answer(200, R"({"data":{"latest":"0.51.0/","source":[{"label":"a","value":")" +
                                           *stalling_base + R"(/dl/"}]}})"));
      return;
    }
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n" + std::string(1000, 'x'));
    c.stall();
  });
  *stalling_base = stalling.base_url();
  std::vector<testing::TarEntry> many = {{"frpc_linux_amd64", "client", 0755}};
  // 301 members, over the 256 cap.
  for (int i = 0; i < 300; ++i) many.push_back({"docs/" + std::to_string(i) + ".txt", "x"});
  const std::string archive = linux_archive_nested();
  struct Case {
    const char* what;
    std::string release_base;  // where the release query goes
    TestResponse answer;
    std::string error_part;
  };
  const Case cases[] = {
      {"an error page", server.base_url(), TestResponse::text(404, "<html>Not Found</html>", "text/html"),
       "下载失败: 服务器返回 404 Not Found"},
      {"an archive cut short", server.base_url(), TestResponse::text(200, archive.substr(0, archive.size() / 2)), ""},
      {"an archive without the client", server.base_url(),
       TestResponse::text(200, testing::build_tar_gz({{"README.md", "readme"}})), "安装包中没有找到 frpc_linux_amd64"},
      {"too many members", server.base_url(), TestResponse::text(200, testing::build_tar_gz(many)),
       "解压失败: 压缩包成员过多: 超过允许的 256 个"},
      {"a stalled download", stalling.base_url(), TestResponse{}, "too slow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = c.release_base;
    // A one-second low-speed window makes the stalled download end quickly with "too slow".
    fresh.core().network_limits().stall.low_speed_time = std::chrono::seconds(1);
    // The shared server's routes are set for every case. The stalled case never uses them, because
    // its release query goes to the stalling server.
    serve_release("0.51.0/");
    server.route("GET", "/dl/0.51.0/frpc_linux_amd64.tar.gz", c.answer);
    testing::write_file(fresh.data_dir() / "frpc_linux_amd64", "old");
    ASSERT_TRUE(fresh.core().config().update([](settings::Config& cfg) -> Status {
      cfg.frpc_version = "0.50.0";
      cfg.frpc_filename = "frpc_linux_amd64";
      return {};
    }).ok());
    const auto before = names_in(fresh.data_dir());

    auto answer = fresh.invoke("download_frpc");
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
    EXPECT_EQ(testing::read_file(fresh.data_dir() / "frpc_linux_amd64"), "old");
    EXPECT_EQ(fresh.core().config().load()->frpc_version, "0.50.0");
    // The data folder's whole tree matches the snapshot, so staging left nothing behind.
    EXPECT_EQ(names_in(fresh.data_dir()), before);
    // The next install may start.
    std::unique_lock next(fresh.core().client_install_lock(), std::try_to_lock);
    EXPECT_TRUE(next.owns_lock());
  }
}

// Only the archive's files land: members named like the settings file, its
// temporary files or the launcher's folders are left out, in either format.
TEST_F(Installer, MembersNeverReplaceWhatTheLauncherKeeps) {
  serve_release("0.52.0/");
  // Names that mimic the settings file, a variant in case with a trailing dot, a temporary-looking
  // name, the config, frpc and webview folders, and the staging folder.
  const std::vector<std::pair<std::string, std::string>> hostile = {
      {"config.json", "not json"},      {"Config.JSON.", "not json"}, {"config.json.77.1.tmp", "x"},
      {"config/settings.json", "x"},    {"frpc/evil", "x"},           {"webview/localstorage", "x"},
      {".frpc-install/unpacked/x", "x"}};
  for (const std::string os : {"linux", "windows"}) {
    SCOPED_TRACE(os);
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    ASSERT_TRUE(fresh.core().config().load().ok());
    const std::string settings_before = testing::read_file(fresh.data_dir() / "config.json");
    auto platform = tunnels::client_platform(os);
    std::string bytes;
    if (os == "linux") {
      std::vector<testing::TarEntry> members = {{"frpc_linux_amd64", "client", 0755}, {"README.md", "readme"}};
      for (const auto& [name, data] : hostile) members.push_back({name, data});
      bytes = testing::build_tar_gz(members);
    } else {
      std::vector<testing::ZipEntry> members = {{"frpc_windows_amd64.exe", "client", 8}, {"README.md", "readme", 8}};
      for (const auto& [name, data] : hostile) members.push_back({name, data, 8});
      bytes = testing::build_zip(members);
    }
    server.route("GET", "/dl/0.52.0/frpc_" + platform->archive_os + "_amd64." + platform->extension,
                 TestResponse::text(200, bytes));
    tunnels::InstallOptions options;
    options.os_name = os;
    auto answer = tunnels::download_frpc(fresh.core().client_installer(), options);
    ASSERT_TRUE(answer.ok()) << answer.error();
    auto saved = fresh.core().config().load();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->frpc_version, "0.52.0");
    EXPECT_EQ(testing::read_file(fresh.data_dir() / "README.md"), "readme");
    EXPECT_EQ(testing::read_file(fresh.data_dir() / platform->executable), "client");
    // The expected set holds only top-level names, so no member landed inside config or frpc, and
    // no webview or staging folder remains.
    EXPECT_EQ(names_in(fresh.data_dir()),
              (std::set<std::string>{"config", "config.json", "frpc", "README.md", platform->executable}));
  }
}

// Archives that would unpack to far more than they weigh are refused before
// anything is written: by the ratio to their size, by their member count
// and by sizes they declare without the data to back them.
TEST_F(Installer, AmplifyingArchivesAreRefusedAndLeaveNothing) {
  serve_release("0.52.0/");
  std::vector<testing::ZipEntry> many;
  for (int i = 0; i < 300; ++i) many.push_back({"f" + std::to_string(i), "x", 0});
  struct Case {
    const char* what;
    std::string os;
    std::string archive;
    const char* error_part;
  };
  // 40 MiB of zeros deflate to very little and exceed the ratio; 300 stored members exceed the
  // count cap of 256; a tar.gz of a few bytes declares 500 MiB.
  const Case cases[] = {
      {"zip of 40 MB of zeros", "windows",
       testing::build_zip({{"frpc_windows_amd64.exe", "client", 8}, {"zeros", std::string(40u << 20, '\0'), 8}}),
       "解压后超过允许的"},
      {"zip of 300 members", "windows", testing::build_zip(many), "压缩包成员过多: 共 300 个，最多允许 256 个"},
      {"tar.gz declaring 500 MiB in 80 bytes", "linux", testing::tar_gz_declaring("frpc_linux_amd64", 500u << 20),
       "解压失败: 压缩包解压后过大: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::CoreFixture fresh;
    fresh.core().endpoints().dev_api = server.base_url();
    ASSERT_TRUE(fresh.core().config().load().ok());
    const auto before = names_in(fresh.data_dir());
    auto platform = tunnels::client_platform(c.os);
    server.route("GET", "/dl/0.52.0/frpc_" + platform->archive_os + "_amd64." + platform->extension,
                 TestResponse::text(200, c.archive));
    tunnels::InstallOptions options;
    options.os_name = c.os;
    auto answer = tunnels::download_frpc(fresh.core().client_installer(), options);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().find(c.error_part), std::string::npos) << answer.error();
    // Each refusal leaves the data folder exactly as it was.
    EXPECT_EQ(names_in(fresh.data_dir()), before);
  }
}
#endif

}  // namespace
}  // namespace pelmora
