/*
 * Asks Windows for the Downloads known folder, creating it when missing, and frees the returned
 * buffer on failure and, after copying it into a path, on success.
 */
#include "shell/download_folder.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/win32_text.hpp"

namespace pelmora::shell {

Result<std::filesystem::path> user_download_folder() {
  PWSTR path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_Downloads, KF_FLAG_CREATE, nullptr, &path);
  if (FAILED(result)) {
    if (path != nullptr) ::CoTaskMemFree(path);
    return fail("cannot find the download folder: " + platform::win32::error_text(static_cast<std::uint32_t>(result)));
  }
  std::filesystem::path folder(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace pelmora::shell
