#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell.hpp"
#include "core/result.hpp"
#include "shell/logic/single_instance.hpp"
#include "system/tray_menu.hpp"

namespace pelmora::app {
class LauncherState;
class Dispatcher;
}  // namespace pelmora::app

// The desktop shell as main() sees it; each platform's backend implements it
// (GTK and WebKitGTK here, `*.gtk.cpp`).
namespace pelmora::shell {

struct ShellOptions {
  // What a chosen tray item does. The tray starts with the menu without
  // tunnels; the core has it replaced as tunnels start and stop.
  std::function<void(const std::string& item_id)> tray_item;
  // A script evaluated in window "main" once its page has loaded, with its
  // answer written to `test_report` and a snapshot to `test_screenshot`.
  // Set only in the launcher's test build (pelmora_dkz_test), by its tests.
  std::optional<std::filesystem::path> test_script, test_report, test_screenshot;
};

class DesktopShell : public app::Shell {
 public:
  void attach(app::LauncherState& core, app::Dispatcher& dispatcher) {
    core_ = &core;
    dispatcher_ = &dispatcher;
  }
  // Runs the event loop: creates the declared windows, then runs `ready`
  // (the set-up and ready steps) inside the loop; a false answer ends it
  // with the start-up failure code. Returns the exit code.
  virtual int run(std::function<bool()> ready) = 0;
  // Destroys every window, once the loop has ended.
  virtual void close_windows() = 0;

 protected:
  app::LauncherState* core_ = nullptr;
  app::Dispatcher* dispatcher_ = nullptr;
};

// Opens the platform's windowing system; an error when it cannot (no display).
Result<std::unique_ptr<DesktopShell>> make_desktop_shell(ShellOptions options, InstanceGuard guard,
                                                         std::vector<std::string> process_arguments);

}  // namespace pelmora::shell
