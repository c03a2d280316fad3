/*
 * Gives a test process its own HKEY_CURRENT_USER. use_own_user_key creates a subkey under kParent
 * and overrides the predefined handle, so this process's later HKEY_CURRENT_USER access lands in
 * that subkey. remove_own_user_key lifts the override and deletes the subkey. own_key is shared
 * between the two calls; it stays empty when setup failed, which tells the removal there is
 * nothing to undo.
 */
#include "user_registry.hpp"

#include <windows.h>

#include <cstdio>

namespace pelmora::test_host {
namespace {

const std::wstring kParent = L"Software\\PelmoraTests";
std::wstring own_key;

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

std::string use_own_user_key(const std::string& name) {
  own_key = kParent + L"\\" + widen(name);
  HKEY key = nullptr;
  LSTATUS code = ::RegCreateKeyExW(HKEY_CURRENT_USER, own_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // The override is attempted only once the key exists, and the handle is closed below whether or
  // not the override succeeded.
  if (code == ERROR_SUCCESS) code = ::RegOverridePredefKey(HKEY_CURRENT_USER, key);
  if (key != nullptr) ::RegCloseKey(key);
  if (code != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot give the test its own HKEY_CURRENT_USER: error %ld\n", static_cast<long>(code));
    // Cleared so that remove_own_user_key does not delete a key that this process never redirected
    // to.
    own_key.clear();
    return {};
  }
  return "HKCU\\Software\\PelmoraTests\\" + name;
}

void remove_own_user_key() {
  // Returns early when use_own_user_key was never called or failed.
  if (own_key.empty()) return;
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  ::RegDeleteTreeW(HKEY_CURRENT_USER, own_key.c_str());
  ::RegDeleteKeyW(HKEY_CURRENT_USER, own_key.c_str());
  // The parent goes once no test holds a key under it.
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kParent.c_str());
}

}  // namespace pelmora::test_host
