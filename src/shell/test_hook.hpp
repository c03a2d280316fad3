#pragma once

// The shell's test hook, part of the launcher's test build only: once the
// embedded page of window "main" has loaded, runs the script named by
// `options.test_script` in it, writes its answer and the window's facts to
// `options.test_report`, a snapshot to `options.test_screenshot`, and quits.
#include "shell/desktop_shell.hpp"

namespace pelmora::shell {

class GtkShell;
class WebWindow;

void run_test_script(GtkShell& shell, WebWindow& window, const ShellOptions& options);

}  // namespace pelmora::shell
