// Unpacks one tar.gz client archive with the launcher's reader, for the
// unpacking benchmark: untar_probe ARCHIVE FOLDER.

#include <fmt/format.h>

#include "tunnels/archive/tar_extract.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto status = pelmora::tunnels::extract_tar_gz(argv[1], argv[2]);
  if (!status) fmt::print(stderr, "{}\n", status.error());
  return status ? 0 : 1;
}
