/*
 * Drives the updater end to end through the core's commands against a local HTTP server.
 * check_update answers from the update document, while download_and_install_update and
 * install_update fetch the package, check its minisign signature and size limit, and install it,
 * sending update- events to the page. The fixture points the update endpoint at the server, trusts
 * a throw-away key and makes a copy of the launcher the install target, so tests can compare that
 * copy's bytes and output. On Windows the exit hooks only record their calls, since a real install
 * would end the test program.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/app_identity.hpp"
#include "core/base64.hpp"
#include "core/build_platform.hpp"
#include "core/environment.hpp"
#include "core/wide_text.hpp"
#include "platform/process.hpp"
#include "support/core_fixture.hpp"
#include "support/http_test_server.hpp"
#include "support/minisign_signer.hpp"
#include "support/process_census.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "update/updater.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::HttpTestServer;
using testing::TestResponse;

// The update service on 127.0.0.1, a launcher copy in a temporary folder as
// the install target, and a throw-away key that signs the packages.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables could send requests for the local server through a proxy, so they are
    // cleared first.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      environment::unset(name);
    fixture_.core().endpoints().maker_api = server_.base_url();
    fixture_.core().updater().settings.public_key = signer_.public_key_base64();
    target_ = dir_.path() / "pelmora_dkz";
    // The install writes over this copy and never over the launcher the build produced.
    fs::copy_file(PELMORA_LAUNCHER, target_);
    fixture_.core().updater().settings.install_target = target_;
    package_ = testing::read_file(PELMORA_UPDATE_PROBE);
#ifdef _WIN32
    // The install would end the test program: it records the ending instead.
    auto& settings = fixture_.core().updater().settings;
    settings.prepare_exit = [this] { exits_.push_back(-1); };
    settings.end_process = [this](int code) { exits_.push_back(code); };
#endif
  }

  // Serves an update document for this platform pointing at /package.
  void offer(const std::string& version, const std::string& signature, std::string url = "") {
    // An empty url points the document at this server's /package route. The signature is the whole
    // signature file text in Base64, filed under this build's platform key.
    if (url.empty()) url = server_.base_url() + "/package";
    Json document = {{"version", version},
                     {"notes", "修复若干问题"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms", {{platform_text(), {{"url", url}, {"signature", encode_base64(signature)}}}}}};
    server_.route("GET", "/updater/pmdkz", TestResponse::json(document.dump()));
  }
  void serve_package(const std::string& bytes) {
    TestResponse answer = TestResponse::text(200, bytes, "application/octet-stream");
    server_.route("GET", "/package", answer);
  }

  // Keeps only events whose name starts with update-, each paired with its string payload.
  std::vector<std::pair<std::string, std::string>> update_events() {
    std::vector<std::pair<std::string, std::string>> events;
    for (const auto& event : fixture_.shell().events())
      if (event.name.rfind("update-", 0) == 0) events.emplace_back(event.name, event.payload.get<std::string>());
    return events;
  }

  std::string run_target() {
    // Runs the installed copy with the current environment and a 60-second limit. A failed run
    // comes back as text starting with failed:, so it shows up in a mismatch.
    platform::LaunchSpec spec{target_, {}, environment::snapshot()};
    auto ran = platform::run_program(spec, std::chrono::seconds(60));
    return ran ? ran->standard_output : "failed: " + ran.error();
  }

  testing::CoreFixture fixture_;
  HttpTestServer server_;
  testing::TestSigningKey signer_;
  testing::TempDir dir_;
  fs::path target_;
  std::string package_;
  // Windows: -1 for each exit preparation, then each exit code.
  std::vector<int> exits_;
};

TEST_F(UpdateTest, CheckUpdateAnswers) {
  struct Case {
    const char* label;
    TestResponse answer;
    Result<Json> expected;
  };
  // An update is offered only when the version is a string newer than kAppVersion. A number, an
  // equal or older version, or a document that is not an object all give null, and null notes
  // become an empty message.
  const Case cases[] = {
      {"newer version", TestResponse::json(R"({"version":"1.0.0","notes":"新功能"})"),
       Json{{"title", "发现新版本"}, {"latest", "1.0.0"}, {"msg", "新功能"}}},
      {"notes null", TestResponse::json(R"({"version":"0.9.10","notes":null})"),
       Json{{"title", "发现新版本"}, {"latest", "0.9.10"}, {"msg", ""}}},
      {"version given as a number", TestResponse::json(R"({"version":1.0,"notes":"x"})"), Json(nullptr)},
      {"same version", TestResponse::json(Json{{"version", kAppVersion}}.dump()), Json(nullptr)},
      {"older version", TestResponse::json(R"({"version":"0.9.0"})"), Json(nullptr)},
      {"not an object", TestResponse::json(R"(["1.0.0"])"), Json(nullptr)},
      {"missing document", TestResponse::text(404, "no"), fail("API 请求失败: 404 Not Found")},
      {"odd status", TestResponse::text(599, "?"), fail("API 请求失败: 599 <unknown status code>")},
      {"body not JSON", TestResponse::text(200, "<html>"),
       fail("服务器的回答不是 JSON (error decoding response body)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.route("GET", "/updater/pmdkz", c.answer);
    auto answer = fixture_.invoke("check_update");
    // Success and failure are compared first, so a mismatch prints the answer or error actually
    // received.
    ASSERT_EQ(answer.ok(), c.expected.ok()) << (answer.ok() ? answer->dump() : answer.error());
    if (answer.ok()) EXPECT_EQ(answer->dump(), c.expected->dump());
    else EXPECT_EQ(answer.error(), c.expected.error());
  }
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
#ifdef _WIN32
  // The agent text names the operating system and the app version.
  EXPECT_EQ(requests[0].header("user-agent"), fmt::format("Pelmora-DKZ/windows-{}", kAppVersion));
#else
  EXPECT_EQ(requests[0].header("user-agent"), fmt::format("Pelmora-DKZ/linux-{}", kAppVersion));
#endif
}

TEST_F(UpdateTest, CheckUpdateReportsAnUnreachableService) {
  // Port 1 on the loopback address is expected to have no listener. Only a non-empty message is
  // checked, since its wording comes from the system.
  fixture_.core().endpoints().maker_api = "http://127.0.0.1:1";
  auto answer = fixture_.invoke("check_update");
  ASSERT_FALSE(answer.ok());
  EXPECT_FALSE(answer.error().empty());
}

#ifndef _WIN32
TEST_F(UpdateTest, InstallReplacesTheExecutableAndTheCopyStarts) {
  offer("1.0.0", signer_.sign(package_));
  serve_package(package_);
  auto answer = fixture_.invoke("download_and_install_update");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, nullptr);

  EXPECT_EQ(testing::read_file(target_), package_);
  EXPECT_EQ(run_target(), "update probe 1.0.0\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside the executable";

  auto events = update_events();
  // The run ends with the 100.0% progress event, then the download-complete status, then the
  // install-success status; every event before those three is a progress event.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"update-status", "更新安装成功，即将重启应用..."}));
  EXPECT_EQ(events[events.size() - 2],
            (std::pair<std::string, std::string>{"update-status", "下载完成，准备安装..."}));
  EXPECT_EQ(events[events.size() - 3], (std::pair<std::string, std::string>{"update-progress", "100.0%"}));
  for (std::size_t i = 0; i + 2 < events.size(); ++i) EXPECT_EQ(events[i].first, "update-progress");
}
#else
TEST_F(UpdateTest, InstallStartsThePackageAsTheInstallerAndEndsTheLauncher) {
  const fs::path marker = dir_.path() / "installer ran.txt";
  // The probe writes its arguments, one per line, into the file named by its first argument.
  fixture_.core().updater().settings.installer_arguments = {wide::narrow(marker.wstring()), "/P"};
  const std::string installer = testing::read_file(PELMORA_INSTALLER_PROBE);
  offer("1.0.0", signer_.sign(installer));
  serve_package(installer);
  const std::string original = testing::read_file(target_);
  auto answer = fixture_.invoke("download_and_install_update");
  ASSERT_TRUE(answer.ok()) << answer.error();
  // -1 then 0 means the exit was prepared once and the launcher then ended with code 0.
  EXPECT_EQ(exits_, (std::vector<int>{-1, 0}));
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(marker); }));
  EXPECT_EQ(testing::read_file(marker), wide::narrow(marker.wstring()) + "\n/P\n");
  EXPECT_TRUE(testing::read_file(target_) == original) << "the installer, not the launcher, puts the files in place";
  auto events = update_events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], (std::pair<std::string, std::string>{"update-status", "下载完成，准备安装..."}));
}
#endif

TEST_F(UpdateTest, PackageWithoutLengthSendsNoProgress) {
  // false makes a legacy signature, which the updater accepts as well.
  offer("1.0.0", signer_.sign(package_, "legacy", false));
  TestResponse chunked;
  // With chunks and no single body, the answer carries no length, so the updater has nothing to
  // measure progress against and sends no progress events.
  chunked.chunks = {package_.substr(0, 1000), package_.substr(1000)};
  server_.route("GET", "/package", chunked);
  // install_update performs the same download and install, as the probe output checked below
  // shows.
  ASSERT_TRUE(fixture_.invoke("install_update").ok());
  auto events = update_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "update-status");
#ifndef _WIN32
  EXPECT_EQ(run_target(), "update probe 1.0.0\n");
#endif
}

TEST_F(UpdateTest, BadPackagesNeverReachTheExecutable) {
  const std::string original = testing::read_file(target_);
  std::string tampered = package_;
  // Flipping bit 0x20 of the middle byte changes the content without changing its length.
  tampered[tampered.size() / 2] ^= 0x20;
  testing::TestSigningKey stranger;
  std::string signature = signer_.sign(package_, "timestamp:1\tfile:pelmora_dkz");
  std::string altered_comment = signature;
  // Both texts are 16 characters long, so only the trusted comment changes and the signature file
  // keeps its shape.
  altered_comment.replace(altered_comment.find("file:pelmora_dkz"), 16, "file:other_thing");
  struct Case {
    const char* label;
    std::string signature;
    std::string served;
    std::string url;
    std::string error;
  };
  // Errors are matched as prefixes; the case signed by the stranger stops before the key ids that
  // follow in its message.
  const Case cases[] = {
      {"tampered package", signer_.sign(package_), tampered, "", "更新包签名无效: 签名与更新包内容不符"},
      {"signed by another key", stranger.sign(package_), package_, "", "更新包签名无效: 签名密钥为 "},
      {"tampered trusted comment", altered_comment, package_, "", "更新包签名无效: 签名的可信注释被改动"},
      {"plain HTTP package address", signer_.sign(package_), package_, "http://updates.example.com/package",
       "更新包地址不安全: 必须使用 HTTPS: http://updates.example.com/package"},
      {"package missing", signer_.sign(package_), "", server_.base_url() + "/gone", "服务器返回 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    offer("1.0.0", c.signature, c.url);
    serve_package(c.served);
    // Events are counted before the run, so the ones it adds can be told apart.
    const std::size_t before = fixture_.shell().events().size();
    auto answer = fixture_.invoke("download_and_install_update");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind(c.error, 0), 0u) << answer.error();
    auto events = fixture_.shell().events();
    ASSERT_GT(events.size(), before);
    EXPECT_EQ(events.back().name, "update-error");
    // The page's error event carries the same message behind a download-failed prefix.
    EXPECT_EQ(events.back().payload, "更新下载失败: " + answer.error());
    // Compared whole but not printed: the file is a launcher executable.
    EXPECT_TRUE(testing::read_file(target_) == original) << "the executable changed";
    // The case before this one also ended with an update-error. An error just before the last
    // therefore means the 404 run sent nothing, not even progress, before its own error.
    if (c.served.empty()) {
      EXPECT_EQ(events[events.size() - 2].name, "update-error") << "no progress for a 404 page";
    }
  }
}

// A package larger than the limit (the updater's, or a smaller `size` of the
// update document) ends its transfer there, with or without a length in the
// answer, and never reaches the executable.
TEST_F(UpdateTest, OversizedPackagesStopAtTheLimit) {
  // The staging file's folder, watched below.
  testing::TempDir staging;
  // The staging file goes to the system temporary folder, which TMP or TMPDIR now points at.
  testing::ScopedEnvironment environment;
#ifdef _WIN32
  environment.set("TMP", wide::narrow(staging.path().wstring()));
#else
  environment.set("TMPDIR", staging.path().string());
#endif
  const std::string original = testing::read_file(target_);
  // Four MiB of padding past the package puts the body over every limit used below.
  const std::string big = package_ + std::string(4u << 20, 'x');
  struct Case {
    const char* label;
    std::optional<std::uint64_t> document_size;
    std::uint64_t updater_limit;
    bool with_length;
    std::uint64_t shown_limit;
  } cases[] = {
      {"updater limit, length announced", std::nullopt, package_.size(), true, package_.size()},
      {"updater limit, no length", std::nullopt, package_.size(), false, package_.size()},
      {"document's smaller size", package_.size() - 1, 128u << 20, false, package_.size() - 1},
      {"document's size above the updater limit", 1ull << 40, package_.size(), true, package_.size()},
  };
  // When the document gives a size, the smaller of it and the updater's limit is enforced and
  // named in the error, as the last two cases show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fixture_.core().updater().settings.max_package_bytes = c.updater_limit;
    Json document = {{"version", "1.0.0"},
                     {"platforms",
                      {{platform_text(),
                        {{"url", server_.base_url() + "/package"}, {"signature", encode_base64(signer_.sign(big))}}}}}};
    if (c.document_size) document["platforms"][platform_text()]["size"] = *c.document_size;
    server_.route("GET", "/updater/pmdkz", TestResponse::json(document.dump()));
    TestResponse answer = TestResponse::text(200, big, "application/octet-stream");
    // Without a length the body goes out in two chunks, so the limit has to be caught while the
    // bytes arrive.
    if (!c.with_length) {
      answer = TestResponse{};
      answer.chunks = {big.substr(0, big.size() / 2), big.substr(big.size() / 2)};
    }
    server_.route("GET", "/package", answer);
    auto run = fixture_.invoke("download_and_install_update");
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.error(), fmt::format("更新包超过允许的 {} 字节", c.shown_limit));
    EXPECT_TRUE(testing::read_file(target_) == original) << "the executable changed";
  }
  // Within the limit the same package installs.
  fixture_.core().updater().settings.max_package_bytes = package_.size();
  offer("1.0.0", signer_.sign(package_));
  serve_package(package_);
  EXPECT_TRUE(fixture_.invoke("download_and_install_update").ok());
  // Nothing is left in the staging place.
  EXPECT_TRUE(fs::is_empty(staging.path()));
}

TEST_F(UpdateTest, RunsThatEndEarly) {
  // No newer version: refused without a word to the page.
  offer(std::string(kAppVersion), signer_.sign(package_));
  auto none = fixture_.invoke("install_update");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "没有可用的更新");
  EXPECT_TRUE(update_events().empty());

  // An install step that fails after the download: a target that cannot be
  // written, or on Windows a package that does not start.
#ifdef _WIN32
  offer("1.0.0", signer_.sign("not a program"));
  serve_package("not a program");
#else
  offer("1.0.0", signer_.sign(package_));
  serve_package(package_);
  // A folder that does not exist cannot receive the new file, so the install step fails after a
  // good download.
  fixture_.core().updater().settings.install_target = dir_.path() / "missing" / "pelmora_dkz";
#endif
  auto blocked = fixture_.invoke("download_and_install_update");
  ASSERT_FALSE(blocked.ok());
  auto events = update_events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, "update-error");
  EXPECT_EQ(events.back().second, "更新安装失败: " + blocked.error());
  // The download-complete status comes just before the install error, which shows that the failure
  // lies in the install step.
  EXPECT_EQ(events[events.size() - 2].second, "下载完成，准备安装...");

  // A plain HTTP update address off this machine is refused before any request.
  fixture_.core().endpoints().maker_api = "http://updates.example.com";
  auto insecure = fixture_.invoke("download_and_install_update");
  ASSERT_FALSE(insecure.ok());
  // The message ends with underlying English wording in parentheses.
  EXPECT_EQ(
      insecure.error(),
      "更新地址不安全: 必须使用 https 等安全协议 (The configured updater endpoint must use a secure protocol like "
      "`https`.)");
}

TEST_F(UpdateTest, SecondRunIsRefusedWhileOneIsGoing) {
  offer("1.0.0", signer_.sign(package_));
  // The package is held until the second run has been asked: the first
  // run is still going then, however slowly either thread runs.
  std::promise<void> release;
  // Shared, so that the copy held by the route handler can wait on it.
  std::shared_future<void> released = release.get_future().share();
  server_.route("GET", "/package", [released, package = package_](const testing::TestRequest&) {
    // The package request blocks here until the test releases it.
    released.wait();
    return TestResponse::text(200, package, "application/octet-stream");
  });
  std::thread first([&] { EXPECT_TRUE(fixture_.invoke("download_and_install_update").ok()); });
  // Two requests mean the first run has fetched the update document and is waiting on the package.
  EXPECT_TRUE(testing::eventually([&] { return server_.request_count() >= 2; })) << "the first run reached the package";
  auto second = fixture_.invoke("install_update");
  // Released only after the second run has been answered, so that run surely overlapped the first.
  release.set_value();
  first.join();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "已有更新正在进行，请稍候");
  EXPECT_TRUE(fixture_.invoke("download_and_install_update").ok()) << "the hold ends with the run";
}

TEST(UpdateAddress, OnlyHttpsOrLoopback) {
  // https is accepted in any letter case, and plain http only for a loopback host. A host name
  // that merely begins with the loopback address, loopback text placed before an @ as user info,
  // and other schemes are all refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://api.pm-dkz.net/updater/pmdkz", true},
      {"HTTPS://api.pm-dkz.net/x", true},
      {"http://127.0.0.1:8080/updater", true},
      {"http://localhost/x", true},
      {"http://[::1]:9/x", true},
      {"http://api.pm-dkz.net/updater", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1@evil.example/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///tmp/package", false},
  };
  for (const auto& [url, secure] : cases) EXPECT_EQ(update::secure_address(url), secure) << url;
}

}  // namespace
}  // namespace pelmora
