#pragma once

#include <cstdint>

namespace pelmora::tunnels {

// Bounds for what the installer downloads and unpacks. A client release is
// some tens of megabytes; these leave room and still stop a hostile or
// broken archive from filling the disk or the memory.
struct ArchiveLimits {
  std::uint64_t max_download_bytes = 256ull << 20;
  std::uint64_t max_member_bytes = 512ull << 20;
  std::uint64_t max_total_bytes = 1ull << 30;
  std::uint64_t max_members = 10000;
};

}  // namespace pelmora::tunnels
