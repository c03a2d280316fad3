#pragma once

// Values under HKEY_CURRENT_USER, for the Windows backends. Errors are the
// system's texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pelmora::platform::win32 {

// Creates `key` (and its parents) when missing and writes a REG_SZ value;
// an empty `name` is the key's default value.
Status set_user_string(std::wstring_view key, std::wstring_view name, std::wstring_view value);

// A REG_SZ (or REG_EXPAND_SZ, unexpanded) value; nothing when the key or the
// value is absent.
Result<std::optional<std::wstring>> user_string(std::wstring_view key, std::wstring_view name);

// A value's raw bytes, whatever its type; nothing when absent.
Result<std::optional<std::vector<unsigned char>>> user_bytes(std::wstring_view key, std::wstring_view name);
Status set_user_binary(std::wstring_view key, std::wstring_view name, const std::vector<unsigned char>& bytes);

// Removes a value; an absent one is not an error.
Status delete_user_value(std::wstring_view key, std::wstring_view name);

// Removes a key with everything under it; an absent one is not an error.
Status delete_user_tree(std::wstring_view key);

}  // namespace pelmora::platform::win32
