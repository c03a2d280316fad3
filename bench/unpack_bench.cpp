// Unpacks a generated client archive of about 30 MB with the launcher's own
// ZIP reader and with `unzip -o`, and prints both times.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <fmt/format.h>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tunnels/archive_extract.hpp"
#include "tunnels/zip_reader.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Bytes that compress about as well as a Go executable does (roughly 2:1).
std::string client_like_bytes(std::size_t size) {
  std::mt19937_64 random(42);
  std::string out;
  out.reserve(size);
  const std::string words[] = {"runtime.", "github.com/fatedier/", "\x48\x8b\x44\x24", "\x00\x00\x00\x00", "main."};
  while (out.size() < size) {
    if (random() % 3 == 0) {
      for (int i = 0; i < 64; ++i) out.push_back(static_cast<char>(random()));
    } else {
      out += words[random() % std::size(words)];
    }
  }
  out.resize(size);
  return out;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  pelmora::testing::TempDir temp;
  const std::string client = client_like_bytes(34u << 20);
  const std::string archive_bytes = pelmora::testing::build_zip({
      {"frpc_windows_amd6464/", "", 0},
      {"frpc_windows_amd6464/frpc.exe", client, 8},
      {"frpc_windows_amd6464/LICENSE", std::string(11000, 'L'), 8},
      {"frpc_windows_amd6464/frpc.toml", "serverAddr = \"127.0.0.1\"\n", 8},
  });
  const fs::path archive = temp.path() / "frpc_windows_amd64.zip";
  std::ofstream(archive, std::ios::binary).write(archive_bytes.data(), static_cast<std::streamsize>(archive_bytes.size()));
  fmt::print("archive: {:.1f} MB, unpacked {:.1f} MB\n", archive_bytes.size() / 1e6, client.size() / 1e6);

  const fs::path ours = temp.path() / "ours";
  const fs::path theirs = temp.path() / "unzip";
  fs::create_directories(ours);
  fs::create_directories(theirs);

  auto start = Clock::now();
  std::ifstream in(archive, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto reader = pelmora::tunnels::ZipReader::open(bytes);
  if (!reader) {
    fmt::print(stderr, "reader: {}\n", reader.error());
    return 1;
  }
  if (auto status = pelmora::tunnels::extract_zip(*reader, ours); !status) {
    fmt::print(stderr, "extract: {}\n", status.error());
    return 1;
  }
  double ours_seconds = seconds_since(start);

  start = Clock::now();
  std::string command = fmt::format("unzip -o -q '{}' -d '{}'", archive.string(), theirs.string());
  if (std::system(command.c_str()) != 0) {
    fmt::print(stderr, "unzip failed\n");
    return 1;
  }
  double unzip_seconds = seconds_since(start);

  const fs::path exe = "frpc_windows_amd6464/frpc.exe";
  if (fs::file_size(ours / exe) != client.size() || fs::file_size(theirs / exe) != client.size()) {
    fmt::print(stderr, "unpacked sizes differ\n");
    return 1;
  }
  fmt::print("launcher reader: {:.3f} s\nunzip -o:        {:.3f} s\n", ours_seconds, unzip_seconds);
  return 0;
}
