// The Windows launcher's shell until its web engine (WebView2) is built in:
// it opens no window and says which engine is missing, so the start ends
// with the start-up failure code.
#include <windows.h>

#include <string>

#include "core/app_identity.hpp"
#include "core/wide_text.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/win32_window.hpp"

namespace pelmora::shell {

namespace {

constexpr const char* kMissingEngine =
    "无法打开启动器窗口: 缺少网页引擎 Microsoft Edge WebView2, 这一版 Windows 启动器尚未带有它";

// Started from the desktop, the launcher has no standard error to read the
// text on: the user gets it in a message box. Started from a console or a
// script (the tests), the caller reads it there and nothing waits on a click.
bool has_standard_error() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE;
}

}  // namespace

Result<std::unique_ptr<DesktopShell>> make_desktop_shell(ShellOptions, InstanceGuard, std::vector<std::string>) {
  if (!has_standard_error()) {
    // Drawn at the monitor's scale, as the windows will be.
    enable_per_monitor_dpi();
    ::MessageBoxW(nullptr, wide::widen(kMissingEngine).c_str(), wide::widen(kProductName).c_str(), MB_OK | MB_ICONERROR);
  }
  return fail(kMissingEngine);
}

}  // namespace pelmora::shell
