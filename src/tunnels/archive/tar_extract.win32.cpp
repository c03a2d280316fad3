#include "tunnels/archive/tar_extract.hpp"

namespace pelmora::tunnels {

// Clients for Windows come as .zip archives only.
Status extract_tar_gz(const std::filesystem::path&, const std::filesystem::path&, const ArchiveLimits&) {
  return fail("tar.gz archives are not unpacked on Windows");
}

}  // namespace pelmora::tunnels
