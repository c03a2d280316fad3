#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace pelmora::platform {

// Shows `folder` in the desktop's file manager without waiting for it; the
// error is the operating system's text.
Status open_in_file_manager(const std::filesystem::path& folder);

}  // namespace pelmora::platform
