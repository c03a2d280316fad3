#include "tunnels/archive/tar_reader.hpp"

namespace pelmora::tunnels {

// Windows clients come as ZIP archives; this build carries no tar reader.
Status read_tar_gz(const std::filesystem::path&, const ArchiveLimits&,
                   const std::function<Status(const TarMember&, const TarContents&)>&) {
  return fail("此版本不支持 tar.gz 压缩包");
}

}  // namespace pelmora::tunnels
