#pragma once

#include <algorithm>
#include <cstdint>

namespace pelmora::tunnels {

// Bounds for what the installer downloads and unpacks, sized to a real
// client release (some tens of megabytes in a handful of members): a hostile
// or broken archive stops at them instead of filling the disk or the memory.
struct ArchiveLimits {
  std::uint64_t max_download_bytes = 128ull << 20;
  // All members together, unpacked.
  std::uint64_t max_unpacked_bytes = 256ull << 20;
  std::uint64_t max_members = 256;
  // An archive unpacks to at most this many times its own size (and to
  // `ratio_allowance` whatever its size), so a small archive cannot become
  // a large one.
  std::uint64_t max_ratio = 20;
  std::uint64_t ratio_allowance = 1ull << 20;

  // How many unpacked bytes an archive of `archive_bytes` may hold.
  std::uint64_t unpacked_allowance(std::uint64_t archive_bytes) const {
    const std::uint64_t by_ratio =
        max_ratio != 0 && archive_bytes > UINT64_MAX / max_ratio ? UINT64_MAX : archive_bytes * max_ratio;
    return std::min(max_unpacked_bytes, std::max(ratio_allowance, by_ratio));
  }
};

}  // namespace pelmora::tunnels
