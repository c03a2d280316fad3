// Unpacks a generated client archive of about 30 MB with the launcher's own
// readers and with `unzip` and `tar`, each in a process of its own started
// by the small peak_memory program, and prints peak memory and time side by
// side with the ratios of ours to theirs, all measured in this run. The
// launcher's readers run in pelmora_unzip_probe and pelmora_untar_probe,
// which link only what each reader needs, as unzip and tar do.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;
const fs::path kClient = "frpc_linux_amd6464/frpc";

// Bytes that compress about as well as a Go executable does (roughly 2:1).
std::string client_like_bytes(std::size_t size) {
  std::mt19937_64 random(42);
  std::string out;
  out.reserve(size);
  const std::string words[] = {"runtime.", "github.com/fatedier/", "\x48\x8b\x44\x24", std::string(4, '\0'), "main."};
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

struct Run {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `argv` to its end under peak_memory (beside this program); its wall
// time and peak resident memory.
Run measure(const fs::path& work, std::vector<std::string> argv, bool must_succeed = true) {
  const fs::path report = work / "peak.txt";
  argv.insert(argv.begin(), {(fs::read_symlink("/proc/self/exe").parent_path() / "pelmora_peak_memory").string(),
                             report.string()});
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // What the programs print on standard output (versions, say) is not shown.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  const int spawned = posix_spawn(&child, args[0], &quiet, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0 || ::waitpid(child, &status, 0) != child ||
      (must_succeed && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))) {
    fmt::print(stderr, "{} failed\n", argv[2]);
    std::exit(1);
  }
  Run run;
  std::FILE* in = std::fopen(report.c_str(), "r");
  if (in == nullptr || std::fscanf(in, "%lf %ld", &run.seconds, &run.peak_kib) != 2) {
    fmt::print(stderr, "no figures for {}\n", argv[2]);
    std::exit(1);
  }
  std::fclose(in);
  return run;
}

// The best time and the highest peak of a few runs into fresh folders.
Run measure_rounds(const fs::path& work, const std::string& label,
                   const std::function<std::vector<std::string>(const fs::path& out)>& command,
                   std::uintmax_t client_size) {
  Run best{1e9, 0};
  for (int round = 0; round < kRounds; ++round) {
    const fs::path out = work / fmt::format("{}-{}", label, round);
    fs::create_directories(out);
    Run run = measure(work, command(out));
    if (fs::file_size(out / kClient) != client_size) {
      fmt::print(stderr, "{}: the unpacked client differs\n", label);
      std::exit(1);
    }
    fs::remove_all(out);
    best.seconds = std::min(best.seconds, run.seconds);
    best.peak_kib = std::max(best.peak_kib, run.peak_kib);
  }
  return best;
}

}  // namespace

int main() {
  pelmora::testing::TempDir temp;
  const fs::path zip = temp.path() / "frpc_linux_amd64.zip";
  const fs::path tar = temp.path() / "frpc_linux_amd64.tar.gz";
  std::uintmax_t client_size = 0;
  {
    const std::string client = client_like_bytes(34u << 20);
    client_size = client.size();
    const std::string license(11000, 'L');
    const std::string toml = "serverAddr = \"127.0.0.1\"\n";
    pelmora::testing::write_file(zip, pelmora::testing::build_zip({
                                          {"frpc_linux_amd6464/", "", 0},
                                          {kClient.string(), client, 8, false, 0100755},
                                          {"frpc_linux_amd6464/LICENSE", license, 8},
                                          {"frpc_linux_amd6464/frpc.toml", toml, 8},
                                      }));
    pelmora::testing::write_file(tar, pelmora::testing::build_tar_gz({
                                          {"frpc_linux_amd6464", "", 0755, true},
                                          {kClient.string(), client, 0755},
                                          {"frpc_linux_amd6464/LICENSE", license},
                                          {"frpc_linux_amd6464/frpc.toml", toml},
                                      }));
  }
  const fs::path here = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string unzip_probe = (here / "pelmora_unzip_probe").string();
  const std::string untar_probe = (here / "pelmora_untar_probe").string();
  fmt::print("client: {:.1f} MB; zip {:.1f} MB, tar.gz {:.1f} MB; best time and highest peak of {} runs each\n",
             client_size / 1e6, fs::file_size(zip) / 1e6, fs::file_size(tar) / 1e6, kRounds);

  const fs::path work = temp.path() / "out";
  Run ours_zip = measure_rounds(work, "ours-zip", [&](const fs::path& out) {
    return std::vector<std::string>{unzip_probe, zip.string(), out.string()};
  }, client_size);
  Run unzip = measure_rounds(work, "unzip", [&](const fs::path& out) {
    return std::vector<std::string>{"unzip", "-o", "-q", zip.string(), "-d", out.string()};
  }, client_size);
  Run ours_tar = measure_rounds(work, "ours-tar", [&](const fs::path& out) {
    return std::vector<std::string>{untar_probe, tar.string(), out.string()};
  }, client_size);
  Run gnu_tar = measure_rounds(work, "tar", [&](const fs::path& out) {
    return std::vector<std::string>{"tar", "-xzf", tar.string(), "-C", out.string()};
  }, client_size);

  // Each program started and ended without work: what its code and
  // libraries take before any unpacking.
  fs::create_directories(work);
  auto at_rest = [&](std::vector<std::string> argv) { return measure(work, std::move(argv), false).peak_kib; };
  const long rest_ours_zip = at_rest({unzip_probe});
  const long rest_unzip = at_rest({"unzip", "-v"});
  const long rest_ours_tar = at_rest({untar_probe});
  const long rest_tar = at_rest({"tar", "--version"});

  auto row = [](const char* label, const Run& run, long rest) {
    fmt::print("{:<22} {:>8.3f} s {:>9.1f} MiB   (at rest {:.1f} MiB)\n", label, run.seconds, run.peak_kib / 1024.0,
               rest / 1024.0);
  };
  row("launcher, zip", ours_zip, rest_ours_zip);
  row("unzip -o", unzip, rest_unzip);
  row("launcher, tar.gz", ours_tar, rest_ours_tar);
  row("tar -xzf", gnu_tar, rest_tar);
  fmt::print("zip:    memory {:.2f}x unzip's (goal at most 2x), time {:.2f}x (goal at most 1.0x)\n",
             static_cast<double>(ours_zip.peak_kib) / unzip.peak_kib, ours_zip.seconds / unzip.seconds);
  fmt::print("tar.gz: memory {:.2f}x tar's (same goals), time {:.2f}x\n",
             static_cast<double>(ours_tar.peak_kib) / gnu_tar.peak_kib, ours_tar.seconds / gnu_tar.seconds);
  return 0;
}
