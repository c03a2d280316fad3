#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "tunnels/archive_limits.hpp"
#include "tunnels/zip_reader.hpp"

namespace pelmora::tunnels {

// Unpacks every member below `folder`, keeping relative paths and
// overwriting files. A member whose name would lead outside the folder
// fails the extraction; links and other special members are not written.
Status extract_zip(const ZipReader& archive, const std::filesystem::path& folder);

// Unpacks a tar.gz archive from memory below `folder`. Members whose names
// would lead outside the folder, links and special members are skipped.
Status extract_tar_gz(std::string_view bytes, const std::filesystem::path& folder, const ArchiveLimits& limits = {});

}  // namespace pelmora::tunnels
