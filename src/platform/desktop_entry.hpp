#pragma once

#include <string>
#include <string_view>
#include <vector>

// Pieces of the freedesktop.org desktop-entry format.
namespace pelmora::platform::desktop_entry {

// The value of an `Exec` key that runs `argv` as given: each argument with
// a reserved character is quoted and escaped, `%` is doubled, and the whole
// value is escaped as a desktop-entry string.
std::string exec_value(const std::vector<std::string>& argv);

// The value of `key` in the "[Desktop Entry]" group of `text`, as written
// (no unescaping); empty when absent.
std::string group_value(std::string_view text, std::string_view key);

}  // namespace pelmora::platform::desktop_entry
