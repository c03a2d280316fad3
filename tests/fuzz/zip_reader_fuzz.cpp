// The ZIP reader and extraction on any bytes: no crash, every member read
// fails or stays within the limits, and extraction writes only folders and
// files below its target folder.

#include <cstdint>

#include "archive_checks.hpp"
#include "fuzz_support.hpp"
#include "tunnels/archive/archive_writer.hpp"
#include "tunnels/archive/zip_extract.hpp"
#include "tunnels/archive/zip_reader.hpp"

using namespace pelmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::Scratch scratch("zip");
  const auto archive = scratch.write("archive.zip", fuzz::text_of(data, size));
  const auto out = scratch.fresh_folder("out");

  const tunnels::ArchiveLimits limits = fuzz::archive_limits();
  auto reader = tunnels::ZipReader::open(archive, limits);
  if (!reader) return 0;
  const std::uint64_t allowance = limits.unpacked_allowance(size);
  std::uint64_t declared = 0;
  for (const auto& member : reader->members()) declared += member.size;
  fuzz::check(declared <= allowance, "an archive past the limits opened");
  fuzz::check(reader->members().size() <= limits.max_members, "more members than the limit");

  for (const auto& member : reader->members()) {
    (void)tunnels::member_path(member.name);
    std::uint64_t got = 0;
    auto read = reader->read(member, [&](std::string_view piece) -> Status {
      got += piece.size();
      return {};
    });
    if (read) fuzz::check(got == member.size, "a member read to a length other than its own");
    fuzz::check(got <= member.size, "a member read past its size");
  }

  (void)tunnels::extract_zip(*reader, out);
  fuzz::check_unpacked(scratch, archive, out, allowance);
  return 0;
}
