#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::settings {

// The application data directory, recorded once at set-up and fixed after.
class AppDir {
 public:
  // Resolves <local data folder>/<identifier>, creates it with its `frpc` and
  // `config` subfolders, records it and returns it.
  Result<std::filesystem::path> init();

  // Records an already chosen directory (creating it the same way).
  Result<std::filesystem::path> init_at(const std::filesystem::path& directory);

  // A copy of the recorded directory. Reading it before it is recorded is a
  // programming error that ends the process.
  std::filesystem::path get() const;

  bool recorded() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> directory_;
};

// Whether a name directly in the data directory is one of the launcher's
// own: the settings file and its temporary files, the `frpc` and `config`
// folders and the web view's storage. Names are compared as a file system
// that ignores letter case and trailing dots and blanks would see them.
bool launcher_keeps(std::string_view name);

}  // namespace pelmora::settings
