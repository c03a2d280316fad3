/*
 * Builds the launcher core over the shell and the process arguments, sets up its autostart store
 * and holds the tray-rebuild hook.
 */
#include "app/core.hpp"

#include "platform/executable.hpp"
#include "settings/app_identity.hpp"

namespace pelmora::app {

Core::Core(Shell& shell, std::vector<std::string> process_arguments)
    : shell_(shell),
      process_arguments_(std::move(process_arguments)),
      events_(shell),
      config_(app_dir_),
      endpoints_(account::default_endpoints()),
      frpc_processes_(*this) {
  auto executable = platform::current_executable();
  // The program for autostart is the running executable, else the first argument, else an empty
  // path. It is registered with --autostart, which started_by_autostart detects.
  std::filesystem::path program = executable                      ? *executable
                                  : !process_arguments_.empty() ? std::filesystem::path(process_arguments_[0])
                                                                : std::filesystem::path();
  autostart_ = platform::open_autostart_store({std::string(kProductName), std::move(program), {"--autostart"}});
}

// The callback server's thread posts to the task pool, so it ends before
// the pool does.
Core::~Core() { account_.stop_oauth_server(); }

void Core::request_tray_rebuild() {
  std::function<void()> rebuild;
  {
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // calls set_tray_rebuilder does not deadlock. Without a hook, the shell rebuilds the tray.
    std::lock_guard<std::mutex> held(tray_rebuilder_mutex_);
    rebuild = tray_rebuilder_;
  }
  if (rebuild)
    rebuild();
  else
    shell_.rebuild_tray();
}

void Core::set_tray_rebuilder(std::function<void()> rebuild) {
  std::lock_guard<std::mutex> held(tray_rebuilder_mutex_);
  tray_rebuilder_ = std::move(rebuild);
}

}  // namespace pelmora::app
