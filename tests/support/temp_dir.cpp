#include "support/temp_dir.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

namespace pelmora::testing {

TempDir::TempDir() {
  // A random name, taken only when this call creates the folder.
  static std::mt19937_64 random{std::random_device{}()};
  static std::mutex guard;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t number;
    {
      std::lock_guard<std::mutex> held(guard);
      number = random();
    }
    auto candidate = base / fmt::format("pelmora-test-{:012x}", number & 0xffffffffffffULL);
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& file) {
  // In one allocation where the size is known: some tests read whole
  // launcher executables, which a growing buffer copies many times over.
  std::ifstream in(file, std::ios::binary);
  std::string text;
  std::error_code unknown;
  if (auto size = std::filesystem::file_size(file, unknown); !unknown) text.reserve(size);
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  return text;
}

void write_file(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace pelmora::testing
