#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

// Where a download that a page starts is saved.
namespace pelmora::shell {

// The name a page suggested, reduced to one plain file name: no folders, no
// control characters, no hidden or empty names, at most 200 bytes.
std::string safe_download_name(std::string_view suggested);

// `dir`/`name`, or the first of "stem (1).ext", "stem (2).ext", ... that does
// not exist yet.
Result<std::filesystem::path> unique_download_path(const std::filesystem::path& dir, std::string_view name);

}  // namespace pelmora::shell
