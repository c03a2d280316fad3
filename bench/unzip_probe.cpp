// Unpacks one ZIP client archive with the launcher's reader, for the
// unpacking benchmark: unzip_probe ARCHIVE FOLDER.

#include <fmt/format.h>

#include "tunnels/archive/zip_extract.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto reader = pelmora::tunnels::ZipReader::open(argv[1]);
  auto status = reader ? pelmora::tunnels::extract_zip(*reader, argv[2]) : pelmora::Status(std::move(reader).take_error());
  if (!status) fmt::print(stderr, "{}\n", status.error());
  return status ? 0 : 1;
}
