#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "tunnels/archive/archive_limits.hpp"
#include "tunnels/archive/byte_pieces.hpp"

namespace pelmora::tunnels {

struct TarMember {
  enum class Kind { File, Directory, Other };
  std::string name;  // as stored, in UTF-8
  Kind kind = Kind::Other;
  unsigned mode = 0;
  std::uint64_t size = 0;  // a file's length
};

// A file member's contents, handed to a sink piece by piece; a visit that
// does not read them skips them.
using TarContents = std::function<Status(const PieceSink& sink)>;

// Reads a gzip-compressed tar archive file, handing each member to `visit`
// in archive order. A failure of `visit` stops the walk and is returned; so
// is a damaged archive or one that goes past the limits (members, unpacked
// bytes, including those of members that are skipped).
Status read_tar_gz(const std::filesystem::path& file, const ArchiveLimits& limits,
                   const std::function<Status(const TarMember&, const TarContents&)>& visit);

}  // namespace pelmora::tunnels
