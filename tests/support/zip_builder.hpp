#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "support/temp_dir.hpp"
#include "tunnels/archive/zip_reader.hpp"

namespace pelmora::testing {

// A member for build_zip. Methods: 0 stored, 8 deflated, 12 bzip2, 93 zstd.
struct ZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 8;
  // Sizes and CRC after the data (local header zeroed) instead of before.
  bool data_descriptor = false;
  // Written as a Unix maker's mode when not 0 (e.g. 0100755, 0120777).
  std::uint32_t unix_mode = 0;
  std::uint16_t extra_flags = 0;
};

// The bytes of a ZIP archive holding `entries`, in order.
std::string build_zip(const std::vector<ZipEntry>& entries);

// An archive in a file of its own (in a temporary folder) with a reader on it.
class ZipFile {
 public:
  explicit ZipFile(const std::string& bytes, const tunnels::ArchiveLimits& limits = {});
  const std::filesystem::path& path() const { return path_; }
  Result<tunnels::ZipReader>& reader() { return reader_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
  Result<tunnels::ZipReader> reader_;
};

// A member's whole contents through the reader.
Result<std::string> read_member(const tunnels::ZipReader& reader, const tunnels::ZipMember& member);

}  // namespace pelmora::testing
