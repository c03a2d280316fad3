#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace pelmora::platform {

// The absolute path of this process's program file.
Result<std::filesystem::path> current_executable();

}  // namespace pelmora::platform
