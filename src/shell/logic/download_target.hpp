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

// Creates an empty file `dir`/`name`, or the first of "stem (1).ext",
// "stem (2).ext", ... that is free, and answers its path. Any entry counts as
// taken, a dangling symbolic link included, and the file is created so that
// it never follows a link: the download that overwrites it is written there
// and nowhere else.
Result<std::filesystem::path> claim_download_path(const std::filesystem::path& dir, std::string_view name);

}  // namespace pelmora::shell
