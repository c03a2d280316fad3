/*
 * Unpacks ZIP and tar.gz archives below a folder through one `ArchiveWriter` per call. The ZIP
 * path reads each regular member whole and then writes it. The tar path writes members as
 * `read_tar_gz` hands them over.
 */
#include "tunnels/archive_extract.hpp"

#include "tunnels/archive_writer.hpp"
#include "tunnels/tar_reader.hpp"

namespace pelmora::tunnels {

namespace {
// 0111 holds the owner, group and other execute bits. Any one of them makes the unpacked file
// executable.
constexpr unsigned kAnyExecute = 0111;
}

Status extract_zip(const ZipReader& archive, const std::filesystem::path& folder) {
  ArchiveWriter writer(folder);
  for (const auto& member : archive.members()) {
    auto path = member_path(member.name);
    if (!path) return std::move(path).take_error();
    if (member.is_directory()) {
      if (auto status = writer.make_directory(*path); !status) return status;
      continue;
    }
    if (!member.is_regular()) continue;
    auto data = archive.read(member);
    if (!data) return std::move(data).take_error();
    if (auto status = writer.write_file(*path, *data, (member.unix_mode & kAnyExecute) != 0); !status) return status;
  }
  return {};
}

Status extract_tar_gz(std::string_view bytes, const std::filesystem::path& folder, const ArchiveLimits& limits) {
  ArchiveWriter writer(folder);
  // Unlike the ZIP path, a member whose name `member_path` rejects is skipped rather than ending
  // the extraction, and `Other` members are dropped before their name is checked.
  return read_tar_gz(bytes, limits, [&](const TarMember& member) -> Status {
    if (member.kind == TarMember::Kind::Other) return {};
    auto path = member_path(member.name);
    if (!path) return {};
    if (member.kind == TarMember::Kind::Directory) return writer.make_directory(*path);
    return writer.write_file(*path, member.data, (member.mode & kAnyExecute) != 0);
  });
}

}  // namespace pelmora::tunnels
