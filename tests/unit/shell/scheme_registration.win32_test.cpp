/*
 * Tests register_scheme on Windows against a private classes root under HKEY_CURRENT_USER: it
 * writes the URL-protocol key with its display name, an empty "URL Protocol" value, DefaultIcon
 * and an open command that quotes the executable and "%1". scheme_registered turns false once
 * another program's command replaces that one, and true again after registering once more.
 */
#include "shell/logic/scheme_registration.hpp"

#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

// The URL-protocol keys in the registry of the Wine prefix, read back
// straight from HKEY_CURRENT_USER (Wine shows keys written there through
// HKEY_CLASSES_ROOT only partly).
namespace pelmora::shell {
namespace {

// Reads one string value under HKEY_CURRENT_USER; a missing key or value, or a value of another
// type, gives nullopt.
std::optional<std::wstring> value_of(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[2048];
  // RegGetValueW takes the size in bytes, so this is the whole 2048-wide-character buffer.
  DWORD size = sizeof buffer;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buffer);
}

TEST(SchemeRegistrationWindows, WritesTheUrlProtocolKeysAndReadsThemBack) {
  const std::string classes = "Software\\PelmoraTest\\Classes";
  const std::wstring root = L"Software\\PelmoraTest";
  ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
  SchemeRegistration registration{"pelmora-test", "Pelmora 启动器", L"C:\\Program Files\\Pelmora 启动器\\pelmora.exe",
                                  classes};
  EXPECT_FALSE(scheme_registered(registration));
  ASSERT_TRUE(register_scheme(registration));
  EXPECT_TRUE(scheme_registered(registration));

  const std::wstring key = L"Software\\PelmoraTest\\Classes\\pelmora-test";
  EXPECT_EQ(value_of(key, nullptr), L"URL:Pelmora 启动器");
  // The value exists but is empty, which is what marks the key as a URL protocol.
  EXPECT_EQ(value_of(key, L"URL Protocol"), L"");
  EXPECT_EQ(value_of(key + L"\\DefaultIcon", nullptr), L"\"C:\\Program Files\\Pelmora 启动器\\pelmora.exe\",0");
  EXPECT_EQ(value_of(key + L"\\shell\\open\\command", nullptr),
            L"\"C:\\Program Files\\Pelmora 启动器\\pelmora.exe\" \"%1\"");

  // Another program's command in the key: no longer ours, until the next registration.
  HKEY command = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, (key + L"\\shell\\open\\command").c_str(), 0, KEY_SET_VALUE, &command),
            ERROR_SUCCESS);
  const std::wstring other = L"\"C:\\other.exe\" \"%1\"";
  ::RegSetValueExW(command, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                   static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(command);
  // Another program's open command makes the registration no longer ours, and registering again
  // puts ours back.
  EXPECT_FALSE(scheme_registered(registration));
  ASSERT_TRUE(register_scheme(registration));
  EXPECT_TRUE(scheme_registered(registration));
  ::RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
}

}  // namespace
}  // namespace pelmora::shell
