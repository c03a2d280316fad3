/*
 * Maps each base folder to a Windows known folder through SHGetKnownFolderPath; cache and local
 * data share the local folder, configuration and state share the roaming one.
 */
#include "platform/folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace pelmora::platform {
namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  // The buffer is freed even after a failed call, since CoTaskMemFree accepts null; either kind of
  // failure leaves the path empty and is reported as "unknown path".
  std::filesystem::path folder = SUCCEEDED(result) && path != nullptr ? std::filesystem::path(path) : std::filesystem::path();
  ::CoTaskMemFree(path);
  if (folder.empty()) return fail("unknown path");
  return folder;
}

}  // namespace

Result<std::filesystem::path> local_data_dir() { return known_folder(FOLDERID_LocalAppData); }

// The roaming application data, where Windows programs keep their settings.
Result<std::filesystem::path> config_dir() { return known_folder(FOLDERID_RoamingAppData); }

Result<std::filesystem::path> cache_dir() { return known_folder(FOLDERID_LocalAppData); }

Result<std::filesystem::path> state_dir() { return known_folder(FOLDERID_RoamingAppData); }

}  // namespace pelmora::platform
