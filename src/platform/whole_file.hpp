#pragma once

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace pelmora::platform {

// The bytes of a file as they are now. The error is the system's text
// (os_error_message).
Result<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace pelmora::platform
