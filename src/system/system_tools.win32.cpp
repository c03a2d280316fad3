/*
 * Builds a runner that starts a console program from the Windows system folder by its full path,
 * passing the current environment and a 60-second limit.
 */
#include "system/system_tools.hpp"

#include <windows.h>

#include <chrono>
#include <string>

#include "core/environment.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::system {
namespace {

constexpr std::chrono::seconds kToolTimeout{60};

}  // namespace

ProgramRunner system_tool_runner() {
  return [](std::string_view program, const std::vector<std::string>& arguments) -> Result<platform::ProgramOutput> {
    wchar_t folder[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // The call returns 0 on failure and MAX_PATH or more when the folder name does not fit; both
    // cases end with the system's error text.
    if (length == 0 || length >= MAX_PATH) return fail(platform::win32::last_error_text());
    std::filesystem::path path = std::filesystem::path(std::wstring(folder, length)) /
                                 (platform::win32::widen(program) + L".exe");
    // `wmic` lives one folder further down.
    if (program == "wmic") path = path.parent_path() / L"wbem" / path.filename();
    return platform::run_program({path, arguments, environment::snapshot()}, kToolTimeout);
  };
}

}  // namespace pelmora::system
