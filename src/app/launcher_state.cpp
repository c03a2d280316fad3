#include "app/launcher_state.hpp"

#include "core/app_identity.hpp"
#include "platform/executable.hpp"
#include "system/tray.hpp"

namespace pelmora::app {

LauncherState::LauncherState(Shell& shell, std::vector<std::string> process_arguments)
    : shell_(shell),
      process_arguments_(std::move(process_arguments)),
      events_(shell),
      config_(app_dir_),
      endpoints_(account::default_endpoints()),
      frpc_processes_(events_),
      tray_refresh_({
          .post_to_main_after = [this](std::chrono::milliseconds delay,
                                       std::function<void()> task) { shell_.post_to_main_after(delay, std::move(task)); },
          .running = [this] { return system::running_tunnels(frpc_processes_); },
          .show = [this](const system::TrayMenu& menu) { shell_.show_tray_menu(menu); },
      }) {
  frpc_processes_.on_change([this] { tray_refresh_.request(); });
  // What the quit does before the process ends, for an install that ends
  // the launcher from a command: the clients' output keeps draining (the
  // install flushes the launcher's own output as it ends it).
  updater_.settings.prepare_exit = [this] { frpc_processes_.keep_outputs_after_exit(); };
  auto executable = platform::current_executable();
  std::filesystem::path program = executable                      ? *executable
                                  : !process_arguments_.empty() ? std::filesystem::path(process_arguments_[0])
                                                                : std::filesystem::path();
  autostart_ = platform::open_autostart_store({std::string(kProductName), std::move(program), {"--autostart"}});
}

// The callback server's thread posts to the task pool, so it ends before
// the pool does.
LauncherState::~LauncherState() { account_.stop_oauth_server(); }

}  // namespace pelmora::app
