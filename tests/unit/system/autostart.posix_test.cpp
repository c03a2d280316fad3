/*
 * Tests the XDG autostart store against a temporary configuration folder. Enabling writes a
 * desktop entry named after the app and disabling removes it. An entry that the desktop switched
 * off reads as off. A blocked folder makes enable fail with the system's message. The last test
 * drives the same store through the launcher's commands for the running executable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/environment.hpp"
#include "platform/autostart.hpp"
#include "support/core_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pelmora {
namespace {

// The real XDG store under a temporary configuration folder.
class XdgAutostart : public ::testing::Test {
 protected:
  // Points XDG_CONFIG_HOME at the temporary folder, so the store reads and writes only beneath it.
  void SetUp() override { ASSERT_TRUE(environment::set("XDG_CONFIG_HOME", config_.path().string())); }
  // The entry file name is the app name given to the store, with ".desktop" added.
  std::filesystem::path entry_file() const { return config_.path() / "autostart" / "Demo App.desktop"; }

  testing::TempDir config_;
};

TEST_F(XdgAutostart, EnableWritesTheEntryAndDisableRemovesIt) {
  // The executable path contains a space. The entry must quote it in Exec and leave the argument
  // bare.
  auto store = platform::open_autostart_store({"Demo App", "/opt/my apps/pelmora", {"--autostart"}});
  ASSERT_EQ(*store->is_enabled(), false);
  // Disabling when no entry exists succeeds.
  ASSERT_TRUE(store->disable()) << "removing an absent entry is not an error";

  ASSERT_TRUE(store->enable());
  const std::string text = testing::read_file(entry_file());
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/pelmora\" --autostart\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Demo App\n"), std::string::npos) << text;
  EXPECT_EQ(*store->is_enabled(), true);

  ASSERT_TRUE(store->disable());
  EXPECT_FALSE(std::filesystem::exists(entry_file()));
  EXPECT_EQ(*store->is_enabled(), false);
}

TEST_F(XdgAutostart, EntriesSwitchedOffByTheDesktopReadAsOff) {
  auto store = platform::open_autostart_store({"Demo App", "/opt/pelmora", {"--autostart"}});
  std::filesystem::create_directories(entry_file().parent_path());
  // Each switch-off line is written alone into a fresh entry, and either one alone must make the
  // store read off.
  for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    testing::write_file(entry_file(), std::string("[Desktop Entry]\nExec=/opt/pelmora\n") + line + "\n");
    EXPECT_EQ(*store->is_enabled(), false) << line;
  }
  // Enabling rewrites the entry, so it reads as on again.
  ASSERT_TRUE(store->enable());
  EXPECT_EQ(*store->is_enabled(), true);
}

TEST_F(XdgAutostart, UnwritableFolderFailsWithTheSystemText) {
  // A plain file sits where the autostart folder should be, so the folder can't be created.
  testing::write_file(config_.path() / "autostart", "a file where the folder should be");
  auto store = platform::open_autostart_store({"Demo App", "/opt/pelmora", {"--autostart"}});
  auto status = store->enable();
  ASSERT_FALSE(status.ok());
  // The error must carry some text.
  EXPECT_FALSE(status.error().empty());
}

TEST_F(XdgAutostart, CommandsSwitchThisExecutablesEntry) {
  testing::CoreFixture fixture;
  const auto file = config_.path() / "autostart" / "Pelmora-VirizUzavezurEzuvazer.desktop";
  ASSERT_EQ(*fixture.invoke("check_auto_start"), false);
  ASSERT_EQ(*fixture.invoke("toggle_auto_start", {{"enable", true}}), nullptr);
  // The expected Exec line uses the path of the running test binary.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(testing::read_file(file).find("\nExec=" + exe + " --autostart\n"), std::string::npos);
  EXPECT_EQ(*fixture.invoke("check_auto_start"), true);

  auto report = fixture.invoke("debug_auto_start");
  ASSERT_TRUE(report.ok());
  EXPECT_EQ((*report)["consistent"], true);
  EXPECT_EQ((*report)["final_state"], true);
  // The report must show the checks as consistent, the final state as on, and exactly five checks.
  EXPECT_EQ((*report)["checks"].size(), 5u);

  ASSERT_EQ(*fixture.invoke("toggle_auto_start", {{"enable", false}}), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace pelmora
