#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_state.hpp"
#include "account/endpoints.hpp"
#include "app/event_bus.hpp"
#include "app/shell.hpp"
#include "core/task_pool.hpp"
#include "network/network_checks.hpp"
#include "platform/autostart.hpp"
#include "platform/http_client.hpp"
#include "settings/app_dir.hpp"
#include "settings/config_store.hpp"
#include "system/tray_refresh.hpp"
#include "tunnels/client_installer.hpp"
#include "tunnels/frpc_processes.hpp"
#include "update/updater.hpp"

namespace pelmora::app {

// The state that the launcher's native parts share for the life of the
// process; nothing else is global. The command table hands each area's
// commands the parts of it that they use; only app/ and the shell see it
// whole.
class LauncherState {
 public:
  LauncherState(Shell& shell, std::vector<std::string> process_arguments);
  ~LauncherState();
  LauncherState(const LauncherState&) = delete;
  LauncherState& operator=(const LauncherState&) = delete;

  Shell& shell() { return shell_; }
  EventBus& events() { return events_; }
  TaskPool& tasks() { return tasks_; }
  settings::AppDir& app_dir() { return app_dir_; }
  settings::ConfigStore& config() { return config_; }
  // The services' base URLs; tests point them at local servers.
  account::Endpoints& endpoints() { return endpoints_; }
  // How long outbound requests may stall and large downloads take; tests
  // shorten them.
  platform::NetworkLimits& network_limits() { return network_limits_; }
  // Login registries, the OAuth callback server and the account timing.
  account::AccountState& account() { return account_; }
  // The network checks' timing and console.
  network::NetworkChecks& network_checks() { return network_checks_; }
  // The running tunnel clients.
  tunnels::FrpcProcesses& frpc_processes() { return frpc_processes_; }
  // What the tunnel client's probes and installs use of this state.
  tunnels::ClientSetup client_setup() { return {app_dir_, config_, events_}; }
  tunnels::InstallSetup client_installer() {
    return {client_setup(), endpoints_.dev_api, network_limits_, client_install_};
  }

  // Rebuilds the tray menu from the running tunnels, soon, on the main
  // thread, whenever the tunnel registry changes.
  system::TrayRefresh& tray_refresh() { return tray_refresh_; }

  // The log-on start entry of this executable with "--autostart".
  platform::AutostartStore& autostart() { return *autostart_; }
  // Tests put a store of their own in its place.
  void set_autostart(std::unique_ptr<platform::AutostartStore> store) { autostart_ = std::move(store); }

  // The updater's settings and its one run at a time.
  update::UpdaterState& updater() { return updater_; }
  // Held while the tunnel client is being installed; one install at a time.
  std::mutex& client_install_lock() { return client_install_; }

  // The launcher's own command line, the program path first.
  const std::vector<std::string>& process_arguments() const { return process_arguments_; }

 private:
  Shell& shell_;
  std::vector<std::string> process_arguments_;
  EventBus events_;
  settings::AppDir app_dir_;
  settings::ConfigStore config_;
  account::Endpoints endpoints_;
  platform::NetworkLimits network_limits_;
  std::unique_ptr<platform::AutostartStore> autostart_;
  update::UpdaterState updater_;
  std::mutex client_install_;
  account::AccountState account_;
  network::NetworkChecks network_checks_;
  // After the event path it sends to, before the tasks that use it.
  tunnels::FrpcProcesses frpc_processes_;
  system::TrayRefresh tray_refresh_;
  // Last, so that running tasks finish before the state they use goes away.
  TaskPool tasks_;
};

}  // namespace pelmora::app
