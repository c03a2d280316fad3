#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pelmora::platform {

// Writes an installer program to a new `.exe` file of its own in the
// temporary folder and starts it through the shell's "open" operation with
// `arguments`, without waiting for it. Answers the file it started; the
// error is the operating system's text. Windows only.
Result<std::filesystem::path> start_installer(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace pelmora::platform
