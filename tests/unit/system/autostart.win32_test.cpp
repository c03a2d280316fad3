/*
 * Tests the Run-key autostart store against the current user's registry. Enabling writes a quoted
 * command under the app's name, and disabling deletes it. A StartupApproved value can switch the
 * entry off, and enable switches it back on. Values are read and written here straight through the
 * registry API, and each test deletes what it wrote.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/autostart.hpp"
#include "platform/executable.hpp"
#include "core/app_identity.hpp"
#include "support/core_fixture.hpp"

// The Run key store against the real registry of the Wine prefix (or the
// user's own on Windows); every case removes what it wrote.
namespace pelmora {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The key that holds a per-entry on/off switch beside the Run entry.
constexpr const wchar_t* kApprovedKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A value read straight from the registry, not through the launcher's helpers.
std::optional<std::wstring> run_value(const std::wstring& name) {
  wchar_t buffer[2048];
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

// Writes a 12-byte binary switch value. Only the first byte is given; the other 11 are zero.
void set_approved(const std::wstring& name, BYTE first) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE bytes[12] = {first};
  ::RegSetValueExW(key, name.c_str(), 0, REG_BINARY, bytes, sizeof bytes);
  ::RegCloseKey(key);
}

class RunKeyAutostart : public ::testing::Test {
 protected:
  // Removes both the Run value and the switch value, whether or not the test created them.
  void TearDown() override {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str());
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, name_.c_str());
  }
  // A name with non-ASCII characters checks that wide names pass through unchanged.
  std::wstring name_ = L"Pelmora Test 自启";
};

TEST_F(RunKeyAutostart, EnableWritesTheQuotedCommandAndDisableRemovesIt) {
  auto store = platform::open_autostart_store(
      {"Pelmora Test 自启", L"C:\\Program Files\\Pelmora 启动器\\pelmora.exe", {"--autostart", "two words"}});
  ASSERT_EQ(*store->is_enabled(), false);
  ASSERT_TRUE(store->disable()) << "removing an absent entry is not an error";

  ASSERT_TRUE(store->enable());
  EXPECT_EQ(run_value(name_), L"\"C:\\Program Files\\Pelmora 启动器\\pelmora.exe\" --autostart \"two words\"");
  EXPECT_EQ(*store->is_enabled(), true);
  // A second enable succeeds and leaves the entry on.
  ASSERT_TRUE(store->enable()) << "enabling twice rewrites the same value";
  EXPECT_EQ(*store->is_enabled(), true);

  ASSERT_TRUE(store->disable());
  EXPECT_EQ(run_value(name_), std::nullopt);
  EXPECT_EQ(*store->is_enabled(), false);
}

// An entry that the user switched off in the start-up settings reads as
// off, and enabling switches it on again.
TEST_F(RunKeyAutostart, EntrySwitchedOffInTheStartupSettingsReadsAsOff) {
  auto store = platform::open_autostart_store({"Pelmora Test 自启", "C:\\pelmora.exe", {"--autostart"}});
  ASSERT_TRUE(store->enable());
  // With first byte 0x03 the store must report off; with 0x02 it must report on.
  set_approved(name_, 0x03);
  EXPECT_EQ(*store->is_enabled(), false);
  set_approved(name_, 0x02);
  EXPECT_EQ(*store->is_enabled(), true);
  set_approved(name_, 0x03);
  // Enabling while the switch reads off must turn it on again, not just rewrite the Run value.
  ASSERT_TRUE(store->enable());
  EXPECT_EQ(*store->is_enabled(), true);
}

TEST(RunKeyCommands, SwitchThisExecutablesEntry) {
  // Builds the wide name by widening each char of kProductName.
  const std::wstring name(kProductName.begin(), kProductName.end());
  // Deletes the value when the test ends, even if an assertion stops it early.
  struct Cleanup {
    std::wstring name;
    ~Cleanup() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str()); }
  } cleanup{name};
  ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());  // what an earlier run may have left
  testing::CoreFixture fixture;
  ASSERT_EQ(*fixture.invoke("check_auto_start"), false);
  ASSERT_EQ(*fixture.invoke("toggle_auto_start", {{"enable", true}}), nullptr);
  auto exe = platform::current_executable();
  ASSERT_TRUE(exe.ok());
  // The expected command quotes the current executable's path and adds "--autostart".
  EXPECT_EQ(run_value(name), L"\"" + exe->wstring() + L"\" --autostart");
  EXPECT_EQ(*fixture.invoke("check_auto_start"), true);
  auto report = fixture.invoke("debug_auto_start");
  ASSERT_TRUE(report.ok());
  // The report names the platform as "windows" and the final state as on.
  EXPECT_EQ((*report)["platform"], "windows");
  EXPECT_EQ((*report)["final_state"], true);
  ASSERT_EQ(*fixture.invoke("toggle_auto_start", {{"enable", false}}), nullptr);
  // Turning it off through the command deletes the Run value.
  EXPECT_EQ(run_value(name), std::nullopt);
}

}  // namespace
}  // namespace pelmora
