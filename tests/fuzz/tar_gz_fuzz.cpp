// The tar.gz path on any bytes: the reader stays within its limits whether
// members are read or skipped, and extraction writes only folders and files
// below its target folder.

#include <cstdint>

#include "archive_checks.hpp"
#include "fuzz_support.hpp"
#include "tunnels/archive/tar_extract.hpp"
#include "tunnels/archive/tar_reader.hpp"

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::Scratch scratch("targz");
  const auto archive = scratch.write("archive.tar.gz", fuzz::text_of(data, size));
  const auto out = scratch.fresh_folder("out");

  const tunnels::ArchiveLimits limits = fuzz::archive_limits();

  // Every other member read, the rest skipped.
  std::uint64_t members = 0;
  std::uint64_t read_bytes = 0;
  (void)tunnels::read_tar_gz(archive, limits,
                             [&](const tunnels::TarMember& member, const tunnels::TarContents& contents) -> Status {
                               ++members;
                               fuzz::check(members <= limits.max_members, "more members than the limit");
                               if (member.kind != tunnels::TarMember::Kind::File || members % 2 == 0) return {};
                               std::uint64_t got = 0;
                               auto read = contents([&](std::string_view piece) -> Status {
                                 got += piece.size();
                                 return {};
                               });
                               fuzz::check(got <= member.size, "a member read past its size");
                               read_bytes += got;
                               return read;
                             });
  fuzz::check(read_bytes <= limits.unpacked_allowance(size), "the members read past the limit");

  (void)tunnels::extract_tar_gz(archive, out, limits);
  fuzz::check_unpacked(scratch, archive, out, limits.unpacked_allowance(size));
  return 0;
}
