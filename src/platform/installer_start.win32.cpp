#include "platform/installer_start.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <string>

#include <fmt/format.h>

#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

// A file name that no other start (of this process or another) has taken:
// made with CREATE_NEW, so an existing file is never reused or overwritten.
Result<std::wstring> create_installer_file(std::string_view program) {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return fail(win32::last_error_text());
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path =
        std::wstring(folder, length) + win32::widen(fmt::format("pelmora-update-{}-{}-{}.exe", ::GetCurrentProcessId(),
                                                                ::GetTickCount64(), counter.fetch_add(1)));
    win32::Handle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return fail(win32::last_error_text());
    }
    std::string_view rest = program;
    bool whole = true;
    while (whole && !rest.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
      whole = ::WriteFile(file.get(), rest.data(), chunk, &written, nullptr) && written != 0;
      rest.remove_prefix(written);
    }
    if (whole && ::FlushFileBuffers(file.get())) return path;
    // A part of an installer is never left to be started.
    std::string error = win32::last_error_text();
    file.reset();
    ::DeleteFileW(path.c_str());
    return fail(error);
  }
  return fail("no unused name for the installer in the temporary folder");
}

}  // namespace

Result<std::filesystem::path> start_installer(std::string_view program, const std::vector<std::string>& arguments) {
  auto file = create_installer_file(program);
  if (!file) return std::move(file).take_error();
  // Each argument quoted on its own: the installer reads back exactly these.
  std::wstring parameters;
  for (const std::string& argument : arguments) {
    if (!parameters.empty()) parameters += L' ';
    parameters += win32::quote_argument(win32::widen(argument));
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file->c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    std::string error = win32::last_error_text();
    ::DeleteFileW(file->c_str());
    return fail(error);
  }
  return std::filesystem::path(*file);
}

}  // namespace pelmora::platform
