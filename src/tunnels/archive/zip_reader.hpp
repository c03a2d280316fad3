#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "tunnels/archive/archive_limits.hpp"
#include "tunnels/archive/byte_pieces.hpp"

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

// A ZIP archive file read through its central directory, a piece at a time:
// memory stays small whatever the archive holds. Members may be stored,
// deflated, bzip2- or zstd-compressed (method 93), with or without data
// descriptors; every member's CRC is checked. ZIP64, split and encrypted
// archives are refused, and so is one whose members would unpack past the
// limits.
class ZipReader {
 public:
  static Result<ZipReader> open(const std::filesystem::path& file, const ArchiveLimits& limits = {});

  const std::vector<ZipMember>& members() const { return members_; }

  // Hands the member's uncompressed contents to `sink` piece by piece. The
  // size and the CRC are checked as the data goes: a member that fails them
  // fails the read, after what went out before.
  Status read(const ZipMember& member, const PieceSink& sink) const;

 private:
  ZipReader(std::unique_ptr<std::ifstream> file, std::uint64_t size)
      : file_(std::move(file)), size_(size) {}
  Status read_directory(const ArchiveLimits& limits);
  // `length` bytes at `offset`, which must lie in the file.
  Result<std::string> read_at(std::uint64_t offset, std::size_t length) const;

  std::unique_ptr<std::ifstream> file_;
  std::uint64_t size_ = 0;
  std::vector<ZipMember> members_;
};

}  // namespace pelmora::tunnels
