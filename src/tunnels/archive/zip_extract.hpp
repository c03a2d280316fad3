#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "tunnels/archive/zip_reader.hpp"

namespace pelmora::tunnels {

// Unpacks every member below `folder`, keeping relative paths and
// overwriting files. A member whose name would lead outside the folder
// fails the extraction; links and other special members are not written.
Status extract_zip(const ZipReader& archive, const std::filesystem::path& folder);

}  // namespace pelmora::tunnels
