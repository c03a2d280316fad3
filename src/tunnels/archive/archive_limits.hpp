#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include <fmt/format.h>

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

// The texts of an archive that passes a limit.
inline std::string too_many_members_text(std::uint64_t members, std::uint64_t limit) {
  return fmt::format("压缩包成员过多: 共 {} 个，最多允许 {} 个", members, limit);
}
inline std::string more_members_than_text(std::uint64_t limit) {
  return fmt::format("压缩包成员过多: 超过允许的 {} 个", limit);
}
inline std::string unpacks_too_large_text(std::uint64_t archive_bytes, std::uint64_t allowed) {
  return fmt::format("压缩包解压后过大: {} 字节的压缩包解压后超过允许的 {} 字节", archive_bytes, allowed);
}
inline std::string directory_too_large_text(std::uint64_t limit) {
  return fmt::format("压缩包目录过大: 超过允许的 {} 字节", limit);
}

}  // namespace pelmora::tunnels
