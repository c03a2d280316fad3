/*
 * Holds the application data directory. init resolves it under the local data folder; init_at
 * creates it with its frpc and config subfolders and records it under a mutex; get hands out
 * copies. Also decides which names directly in that directory belong to the launcher.
 */
#include "settings/app_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/app_identity.hpp"
#include "core/ascii.hpp"
#include "platform/folders.hpp"

namespace pelmora::settings {
namespace fs = std::filesystem;

Result<fs::path> AppDir::init() {
  auto base = platform::local_data_dir();
  if (!base) return std::move(base).take_error();
  return init_at(*base / std::string(kAppIdentifier));
}

Result<fs::path> AppDir::init_at(const fs::path& directory) {
  for (const fs::path& folder : {directory, directory / "frpc", directory / "config"}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A failure returns before anything is recorded, so a directory only partly created is not
    // recorded.
    if (ec) return fail(ec.message());
  }
  std::lock_guard<std::mutex> held(mutex_);
  directory_ = directory;
  return directory;
}

fs::path AppDir::get() const {
  std::lock_guard<std::mutex> held(mutex_);
  if (!directory_) {
    std::fputs("应用程序目录未初始化\n", stderr);
    std::abort();
  }
  return *directory_;
}

bool AppDir::recorded() const {
  std::lock_guard<std::mutex> held(mutex_);
  return directory_.has_value();
}

bool launcher_keeps(std::string_view name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  const std::string seen = ascii::lower(name);
  // The shell keeps the page's storage in "webview".
  for (std::string_view own : {"config.json", "frpc", "config", "webview"})
    if (seen == own) return true;
  return seen.starts_with("config.json.");
}

}  // namespace pelmora::settings
