#pragma once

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

}  // namespace pelmora::testing
