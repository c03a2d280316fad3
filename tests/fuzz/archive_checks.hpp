#pragma once

// The limits the archive targets unpack under, and what every unpacking
// must leave behind, whatever the archive held.

#include <filesystem>
#include <string>

#include "fuzz_support.hpp"
#include "tunnels/archive/archive_limits.hpp"

namespace pelmora::fuzz {

// Far below the real ones, so that an input that pushes to a limit is
// quick to run.
inline tunnels::ArchiveLimits archive_limits() {
  tunnels::ArchiveLimits limits;
  limits.max_download_bytes = 1 << 20;
  limits.max_unpacked_bytes = 4 << 20;
  limits.ratio_allowance = 1 << 20;
  limits.max_members = 64;
  return limits;
}

// Nothing beside `archive` and `out` in the scratch folder, only folders
// and regular files below `out` (no link), and at most `max_bytes` in them.
inline void check_unpacked(const Scratch& scratch, const std::filesystem::path& archive,
                           const std::filesystem::path& out, std::uintmax_t max_bytes) {
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(scratch.root()))
    check(entry.path() == archive || entry.path() == out, "a member landed outside the target folder");
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const auto status = entry.symlink_status();
    check(fs::is_directory(status) || fs::is_regular_file(status), "a member became a link or a special file");
    if (fs::is_regular_file(status)) total += entry.file_size();
  }
  check(total <= max_bytes, "the members unpacked past the limit");
}

}  // namespace pelmora::fuzz
