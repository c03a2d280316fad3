#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/startup.hpp"
#include "core/app_identity.hpp"
#include "core/environment.hpp"
#include "support/core_fixture.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;

constexpr int kNoMountNamespace = 77;

// Runs `check` in a child process that sees `dir` mounted read-only (its
// own mount namespace, so nothing else does); answers the child's exit
// code: what `check` answered, or kNoMountNamespace where the system does
// not let the test make one (a user without the right to mount). A root
// user writes through permission bits, so they cannot stand in for this.
int run_with_read_only(const fs::path& dir, const std::function<int()>& check) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(kNoMountNamespace);
    const int result = check();
    std::fflush(nullptr);
    ::_exit(result);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(StartupReadOnly, SettingsApplyAndTheLogSaysSoOnceWhenTheDataDirectoryCannotBeWritten) {
  for (const char* name : {"FRPC_FORCE_TLS", "USE_DOH", "DOH_ADDR", "FRPC_DEBUG"}) environment::unset(name);
  testing::TempDir dir;
  const std::string old_file =
      R"({"config_version": 2, "dkz_version": "0.8.0", "force_tls": true, "env_vars": {"FRPC_DEBUG": "true"}})";
  testing::write_file(dir.path() / "config.json", old_file);
  // As a launcher that ran here before left it.
  for (const char* folder : {"frpc", "config"}) fs::create_directories(dir.path() / folder);

  const int result = run_with_read_only(dir.path(), [&] {
    CoreFixture fixture;
    ::testing::internal::CaptureStdout();
    const bool set_up = app::app_setup(fixture.core(), &dir.path()).ok();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "数据目录不可写（只读），设置照常生效，但更改不会被保存: ";
    int failed = 0;
    if (!set_up) failed |= 1;
    if (environment::get("FRPC_FORCE_TLS") != "true") failed |= 2;
    if (environment::get("FRPC_DEBUG") != "true") failed |= 4;
    const auto first = out.find(line);
    if (first == std::string::npos || out.find(line, first + 1) != std::string::npos) failed |= 8;
    return failed;
  });
  if (result == kNoMountNamespace) GTEST_SKIP() << "no mount namespace for a read-only data directory";
  // 2 and 4: the settings did not reach the environment; 8: no single log line.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testing::read_file(dir.path() / "config.json"), old_file);
}

TEST(StartupReadOnly, ASettingsFileThatNamesTheRunningVersionIsNotWritten) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "config.json", R"({"config_version": 2, "env_vars": {"FRPC_DEBUG": "true"}})");
  {
    CoreFixture fixture;
    ASSERT_TRUE(app::app_setup(fixture.core(), &dir.path()).ok());
  }
  const std::string current = testing::read_file(dir.path() / "config.json");
  ASSERT_NE(current.find(std::string(kAppVersion)), std::string::npos);

  environment::unset("FRPC_DEBUG");

  const int result = run_with_read_only(dir.path(), [&] {
    CoreFixture fixture;
    ::testing::internal::CaptureStdout();
    const bool set_up = app::app_setup(fixture.core(), &dir.path()).ok();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Nothing to save, so nothing failed to be saved.
    return set_up && environment::get("FRPC_DEBUG") == "true" && out.find("数据目录不可写") == std::string::npos ? 0
                                                                                                                 : 1;
  });
  if (result == kNoMountNamespace) GTEST_SKIP() << "no mount namespace for a read-only data directory";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(testing::read_file(dir.path() / "config.json"), current);
}

}  // namespace
}  // namespace pelmora
