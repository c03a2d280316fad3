#pragma once

#include <filesystem>

#include "core/result.hpp"

namespace pelmora::shell {

// The user's download folder: the Downloads known folder on Windows.
Result<std::filesystem::path> user_download_folder();

}  // namespace pelmora::shell
