/*
 * Reads, writes and deletes values under HKEY_CURRENT_USER through the Win32 registry API and
 * turns each failing status into the system's error text. Every write goes through set_value,
 * which first creates the key path. Reads go through raw_value, which opens the key for querying
 * only and fetches a value's type and bytes; user_string and user_bytes only interpret that
 * result. A missing key or value gives an empty optional on reads and counts as success on
 * deletes.
 */
#include "platform/win32_registry.hpp"

#include <windows.h>

#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform::win32 {
namespace {

// An LSTATUS is a Windows error code, so it is formatted the same way as a GetLastError value.
Error registry_error(LSTATUS code) { return fail(error_text(static_cast<std::uint32_t>(code))); }

// Opens `key` for reading; a missing key is an empty answer, not an error.
Result<std::optional<RegistryKey>> open_for_reading(std::wstring_view key) {
  RegistryKey opened;
  const std::wstring path(key);
  LSTATUS code = ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, opened.out());
  // ERROR_FILE_NOT_FOUND means the key path does not exist. Any other failure, such as denied
  // access, is an error.
  if (code == ERROR_FILE_NOT_FOUND) return std::optional<RegistryKey>();
  if (code != ERROR_SUCCESS) return registry_error(code);
  return std::optional<RegistryKey>(std::move(opened));
}

Result<RegistryKey> create(std::wstring_view key) {
  RegistryKey created;
  const std::wstring path(key);
  // Creates each missing key on the path, or opens the existing one, with full access so that the
  // value can then be set.
  LSTATUS code = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, created.out(), nullptr);
  if (code != ERROR_SUCCESS) return registry_error(code);
  return created;
}

Status set_value(std::wstring_view key, std::wstring_view name, DWORD type, const void* data, DWORD size) {
  auto created = create(key);
  if (!created) return std::move(created).take_error();
  const std::wstring value_name(name);
  LSTATUS code = ::RegSetValueExW(created->get(), value_name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  if (code != ERROR_SUCCESS) return registry_error(code);
  return {};
}

struct RawValue {
  DWORD type = 0;
  std::vector<unsigned char> bytes;
};

Result<std::optional<RawValue>> raw_value(std::wstring_view key, std::wstring_view name) {
  auto opened = open_for_reading(key);
  if (!opened) return std::move(opened).take_error();
  if (!*opened) return std::optional<RawValue>();
  const std::wstring value_name(name);
  for (;;) {
    RawValue value;
    // The first query passes no buffer, so it learns only the type and the size in bytes.
    DWORD size = 0;
    LSTATUS code = ::RegQueryValueExW((*opened)->get(), value_name.c_str(), nullptr, &value.type, nullptr, &size);
    if (code == ERROR_FILE_NOT_FOUND) return std::optional<RawValue>();
    if (code != ERROR_SUCCESS) return registry_error(code);
    value.bytes.resize(size);
    code = ::RegQueryValueExW((*opened)->get(), value_name.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    // The retry starts over from the size query, so the buffer is sized again for the larger
    // value.
    if (code == ERROR_MORE_DATA) continue;  // it grew meanwhile
    // The value may also have been deleted between the two queries.
    if (code == ERROR_FILE_NOT_FOUND) return std::optional<RawValue>();
    if (code != ERROR_SUCCESS) return registry_error(code);
    // The second query reports how many bytes it actually wrote, which can be fewer than it was
    // given room for.
    value.bytes.resize(size);
    return std::optional<RawValue>(std::move(value));
  }
}

}  // namespace

Status set_user_string(std::wstring_view key, std::wstring_view name, std::wstring_view value) {
  const std::wstring data(value);
  // The size counts the terminating NUL, so "ab" takes (2 + 1) * 2 = 6 bytes.
  return set_value(key, name, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

Result<std::optional<std::wstring>> user_string(std::wstring_view key, std::wstring_view name) {
  auto value = raw_value(key, name);
  if (!value) return std::move(value).take_error();
  if (!*value) return std::optional<std::wstring>();
  if ((*value)->type != REG_SZ && (*value)->type != REG_EXPAND_SZ)
    return fail(error_text(ERROR_INVALID_DATATYPE));
  const auto& bytes = (*value)->bytes;
  // An odd byte count loses its last byte. Stored data may end in one or more NULs, and all of
  // them are stripped.
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return std::optional<std::wstring>(std::move(text));
}

Result<std::optional<std::vector<unsigned char>>> user_bytes(std::wstring_view key, std::wstring_view name) {
  auto value = raw_value(key, name);
  if (!value) return std::move(value).take_error();
  if (!*value) return std::optional<std::vector<unsigned char>>();
  return std::optional<std::vector<unsigned char>>(std::move((*value)->bytes));
}

Status set_user_binary(std::wstring_view key, std::wstring_view name, const std::vector<unsigned char>& bytes) {
  return set_value(key, name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

Status delete_user_value(std::wstring_view key, std::wstring_view name) {
  RegistryKey opened;
  const std::wstring path(key);
  // The key is opened with set-value access only. A missing key means there is no value to delete.
  LSTATUS code = ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, opened.out());
  if (code == ERROR_FILE_NOT_FOUND) return {};
  if (code != ERROR_SUCCESS) return registry_error(code);
  const std::wstring value_name(name);
  code = ::RegDeleteValueW(opened.get(), value_name.c_str());
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return registry_error(code);
  return {};
}

Status delete_user_tree(std::wstring_view key) {
  const std::wstring path(key);
  // Deletes the key's subkeys and values. A missing key counts as already deleted.
  LSTATUS code = ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return registry_error(code);
  // RegDeleteTreeW leaves the key itself when it was given as a subkey path.
  code = ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
  if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return registry_error(code);
  return {};
}

}  // namespace pelmora::platform::win32
