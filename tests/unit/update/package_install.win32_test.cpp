/*
 * Checks on Windows that start_installer writes the given bytes to a new .exe in the temporary
 * folder and starts it with its arguments. It also checks that install_package prepares the exit,
 * starts the installer and ends with code 0, while a package that fails to start leaves both hooks
 * uncalled. The installer probe writes each of its arguments on a line of the file named by its
 * first argument, so the marker shows how the command line was quoted.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/wide_text.hpp"
#include "platform/installer_start.hpp"
#include "support/process_census.hpp"
#include "support/temp_dir.hpp"
#include "update/package_install.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

std::string utf8_path(const fs::path& path) { return wide::narrow(path.wstring()); }

// The installer probe started as an update's installer, with arguments that
// a command line must quote, and a marker in a folder with a non-ASCII name.
class InstallerStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / L"更新 folder");
    marker_ = dir_.path() / L"更新 folder" / L"started.txt";
    // Spaces, embedded quotes, a trailing backslash and non-ASCII text each need their own care
    // when a Windows command line is quoted and split again.
    arguments_ = {utf8_path(marker_), "two words", "say \"hi\"", "C:\\ends in\\", "Ünïcödé"};
    program_ = testing::read_file(PELMORA_INSTALLER_PROBE);
  }

  std::string expected_marker() const {
    std::string lines;
    for (const auto& argument : arguments_) lines += argument + "\n";
    return lines;
  }

  bool marker_written() const { return fs::exists(marker_); }

  testing::TempDir dir_;
  fs::path marker_;
  std::vector<std::string> arguments_;
  std::string program_;
};

TEST_F(InstallerStartTest, StartsTheProgramFromATemporaryExeWithItsArguments) {
  auto first = platform::start_installer(program_, arguments_);
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = platform::start_installer(program_, {utf8_path(dir_.path() / "second.txt")});
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(*first, *second) << "each start has a file of its own";
  for (const fs::path& file : {*first, *second}) {
    // Compared in canonical form, so that two spellings of the same temporary folder still match.
    EXPECT_EQ(fs::canonical(file.parent_path()), fs::canonical(fs::temp_directory_path()));
    EXPECT_EQ(file.extension(), ".exe");
  }
  // The started program runs on its own, so the marker is polled for rather than read at once.
  ASSERT_TRUE(testing::eventually([&] { return marker_written(); }));
  EXPECT_EQ(testing::read_file(marker_), expected_marker());
  EXPECT_TRUE(testing::eventually([&] { return fs::exists(dir_.path() / "second.txt"); }));
  std::error_code ec;
  // Removal is retried because a file may stay in use for a while after its program starts; a file
  // that is already gone also counts.
  for (const fs::path& file : {*first, *second})
    EXPECT_TRUE(testing::eventually([&] { return fs::remove(file, ec) || !fs::exists(file); }));
}

TEST_F(InstallerStartTest, InstallPreparesStartsAndEndsWithCodeZero) {
  std::vector<std::string> steps;
  update::UpdaterSettings settings;
  settings.installer_arguments = arguments_;
  settings.prepare_exit = [&] { steps.push_back("prepare"); };
  settings.end_process = [&](int code) { steps.push_back("end " + std::to_string(code)); };
  settings.install_target = dir_.path() / "not used on this system";

  auto installed = update::install_package(program_, settings);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(steps, (std::vector<std::string>{"prepare", "end 0"}));
  ASSERT_TRUE(testing::eventually([&] { return marker_written(); })) << "the installer ran";
  EXPECT_EQ(testing::read_file(marker_), expected_marker());
  // On this system the installer places the files, so the target given in the settings is never
  // created.
  EXPECT_FALSE(fs::exists(settings.install_target));
}

TEST_F(InstallerStartTest, AStartThatFailsIsReportedAndTheLauncherStays) {
  bool prepared = false;
  bool ended = false;
  update::UpdaterSettings settings;
  settings.prepare_exit = [&] { prepared = true; };
  settings.end_process = [&](int) { ended = true; };
  auto installed = update::install_package("not a program", settings);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().rfind("无法启动安装程序: ", 0), 0u) << installed.error();
  EXPECT_FALSE(prepared) << "a launcher that stays keeps its tunnels' output";
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace pelmora
