#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "tunnels/archive_limits.hpp"

namespace pelmora::tunnels {

struct TarMember {
  enum class Kind { File, Directory, Other };
  std::string name;  // as stored, in UTF-8
  Kind kind = Kind::Other;
  unsigned mode = 0;
  std::string data;  // a file's contents; empty for the others
};

// Reads a gzip-compressed tar archive from memory, handing each member to
// `visit` in archive order. A failure of `visit` stops the walk and is
// returned; so is a damaged archive or a member past the limits.
Status read_tar_gz(std::string_view bytes, const ArchiveLimits& limits,
                   const std::function<Status(const TarMember&)>& visit);

}  // namespace pelmora::tunnels
