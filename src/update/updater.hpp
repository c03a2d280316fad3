#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/http_client.hpp"
#include "update/update_document.hpp"

namespace pelmora::update {

struct UpdaterSettings {
  // Base64 of the minisign public key file that signs the packages.
  std::string public_key;
  // The executable that an update replaces; empty means this process's.
  std::filesystem::path install_target;
  // The key of this build in the document's `platforms`.
  std::string platform;
  // How long its requests may stall and the package download take.
  platform::NetworkLimits network;
  // The largest package downloaded (as for the tunnel client's archive); a
  // smaller `size` in the update document takes its place.
  std::uint64_t max_package_bytes = 128ull << 20;
  // Windows: the arguments the package's installer starts with.
  std::vector<std::string> installer_arguments;
  // Windows: runs once the installer has started, before the launcher ends.
  std::function<void()> prepare_exit;
  // Windows: ends the launcher with the code given; empty means at once,
  // without destructors. Installs that return after it are tests'.
  std::function<void(int code)> end_process;
};

// The settings of this build.
UpdaterSettings default_updater_settings();

// The updater's settings and the one update run that may go at a time.
class UpdaterState {
 public:
  UpdaterSettings settings = default_updater_settings();

  // False while another run holds it.
  bool try_begin() { return !running_.exchange(true); }
  void end() { running_ = false; }

 private:
  std::atomic<bool> running_{false};
};

// A newer release for this platform.
struct Release {
  std::string version;
  std::string notes;
  std::string date;
  PlatformPackage package;
};

struct DownloadObserver {
  // A received piece's length and the package's announced total length.
  std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)> on_piece;
  // The transfer has ended.
  std::function<void()> on_finished;
};

// True for HTTPS addresses, and for plain HTTP to this machine's loopback
// (where no network is crossed).
bool secure_address(std::string_view url);

// Checks the update address, downloads and verifies the package, installs it.
class Updater {
 public:
  // Fails when the address is not secure.
  static Result<Updater> create(std::string endpoint, UpdaterSettings settings);

  // The release of the update document when it is newer than this launcher.
  Result<std::optional<Release>> check() const;
  // The package's bytes, after its signature verified. The body is written
  // to a staging file as it comes and the transfer ends at the size limit,
  // so an endless or oversized answer never grows the launcher.
  Result<std::string> download(const Release& release, const DownloadObserver& observer) const;
  // Linux: replaces the executable with the package, atomically. Windows:
  // starts the package as the installer and ends the launcher with code 0,
  // so it returns only on a failure before that.
  Status install(std::string_view package) const;

 private:
  Updater(std::string endpoint, UpdaterSettings settings)
      : endpoint_(std::move(endpoint)), settings_(std::move(settings)) {}

  std::string endpoint_;
  UpdaterSettings settings_;
};

}  // namespace pelmora::update
