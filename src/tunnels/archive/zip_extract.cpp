/*
 * Writes the members of an opened ZIP archive below a folder in central-directory order, creating
 * directories and streaming each regular file straight from the archive into the writer. The first
 * failure stops the walk, and members written before it stay on disk.
 */
#include "tunnels/archive/zip_extract.hpp"

#include "tunnels/archive/archive_writer.hpp"

namespace pelmora::tunnels {

Status extract_zip(const ZipReader& archive, const std::filesystem::path& folder) {
  ArchiveWriter writer(folder);
  for (const auto& member : archive.members()) {
    auto path = member_path(member.name);
    if (!path) return std::move(path).take_error();
    // This test must come before `is_regular`, because a directory member is never regular and
    // would otherwise be skipped.
    if (member.is_directory()) {
      if (auto status = writer.make_directory(*path); !status) return status;
      continue;
    }
    if (!member.is_regular()) continue;
    // The writer receives a callback rather than data, so each member is decoded piece by piece
    // into the writer's sink. The file is executable when any bit of `kAnyExecute` is set in the
    // recorded mode.
    auto status = writer.write_file(*path, (member.unix_mode & kAnyExecute) != 0,
                                    [&](const PieceSink& sink) { return archive.read(member, sink); });
    if (!status) return status;
  }
  return {};
}

}  // namespace pelmora::tunnels
