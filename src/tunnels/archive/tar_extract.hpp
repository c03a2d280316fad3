#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "tunnels/archive/archive_limits.hpp"

namespace pelmora::tunnels {

// Unpacks a tar.gz archive file below `folder`. Members whose names would
// lead outside the folder, links and special members are skipped.
Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const ArchiveLimits& limits = {});

}  // namespace pelmora::tunnels
