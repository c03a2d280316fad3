#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelmora::testing {

struct TarEntry {
  std::string name;
  std::string data;
  unsigned mode = 0644;
  bool directory = false;
};

// The bytes of a gzip-compressed (pax) tar archive holding `entries`.
std::string build_tar_gz(const std::vector<TarEntry>& entries);

// A gzip-compressed tar archive of one file member whose header declares
// `declared_size` bytes and which ends right after that header.
std::string tar_gz_declaring(const std::string& name, std::uint64_t declared_size);

}  // namespace pelmora::testing
