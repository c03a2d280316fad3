#include "platform/file_manager.hpp"

#include <windows.h>

#include <string>

#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform {

// `explorer <folder>`, with its own window and console settings (no
// creation flags); not waited for, and no handle is kept.
Status open_in_file_manager(const std::filesystem::path& folder) {
  wchar_t windows_folder[MAX_PATH];
  UINT length = ::GetWindowsDirectoryW(windows_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return fail(win32::last_error_text());
  std::wstring program = std::wstring(windows_folder, length) + L"\\explorer.exe";
  std::wstring line = win32::quote_argument(program) + L" " + win32::quote_argument(folder.wstring());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return fail(win32::last_error_text());
  win32::Handle process(info.hProcess), thread(info.hThread);
  return {};
}

}  // namespace pelmora::platform
