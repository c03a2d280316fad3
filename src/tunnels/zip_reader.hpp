#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "tunnels/archive_limits.hpp"

namespace pelmora::tunnels {

// One entry of a ZIP archive's central directory.
struct ZipMember {
  std::string name;  // as stored; not yet checked as a path
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint32_t unix_mode = 0;  // from the external attributes; 0 when the maker wrote none

  bool is_directory() const;
  bool is_symlink() const;
  bool is_regular() const;
};

// A ZIP archive read from memory through its central directory. Members may
// be stored, deflated, bzip2- or zstd-compressed (method 93), with or without
// data descriptors; every member's CRC is checked. ZIP64, split and encrypted
// archives are refused. The bytes must outlive the reader.
class ZipReader {
 public:
  static Result<ZipReader> open(std::string_view bytes, const ArchiveLimits& limits = {});

  const std::vector<ZipMember>& members() const { return members_; }

  // The member's uncompressed contents, checked against its size and CRC.
  Result<std::string> read(const ZipMember& member) const;

 private:
  ZipReader(std::string_view bytes, ArchiveLimits limits) : bytes_(bytes), limits_(limits) {}
  Status read_directory();
  Result<std::string_view> member_data(const ZipMember& member) const;

  std::string_view bytes_;
  ArchiveLimits limits_;
  std::vector<ZipMember> members_;
};

}  // namespace pelmora::tunnels
