/*
 * Unpacks a tar.gz by walking it with read_tar_gz and handing folders and regular files to an
 * ArchiveWriter rooted at the folder.
 */
#include "tunnels/archive/tar_extract.hpp"

#include "tunnels/archive/archive_writer.hpp"
#include "tunnels/archive/tar_reader.hpp"

namespace pelmora::tunnels {

Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& folder,
                      const ArchiveLimits& limits) {
  ArchiveWriter writer(folder);
  return read_tar_gz(archive, limits, [&](const TarMember& member, const TarContents& contents) -> Status {
    if (member.kind == TarMember::Kind::Other) return {};
    auto path = member_path(member.name);
    // A refused name skips the member rather than failing; any of the three execute bits makes the
    // file 0755.
    if (!path) return {};
    if (member.kind == TarMember::Kind::Directory) return writer.make_directory(*path);
    return writer.write_file(*path, (member.mode & kAnyExecute) != 0, contents);
  });
}

}  // namespace pelmora::tunnels
