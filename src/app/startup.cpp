#include "app/startup.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "app/commands.hpp"
#include "app/launcher_state.hpp"
#include "app/masked_arguments.hpp"
#include "core/app_identity.hpp"
#include "core/utf8.hpp"
#include "settings/environment_variables.hpp"
#include "tunnels/client_name.hpp"
#include "tunnels/client_path.hpp"

namespace pelmora::app {
namespace fs = std::filesystem;

Status app_setup(LauncherState& core, const fs::path* data_dir) {
  auto dir = data_dir != nullptr ? core.app_dir().init_at(*data_dir) : core.app_dir().init();
  if (!dir) return std::move(dir).take_error();

  // A settings file that cannot be read is silent here. The file names the
  // launcher version that runs, also after a self-update; the settings apply
  // whether or not that can be saved.
  auto kept =
      core.config().update_keeping([](settings::Config& loaded) { loaded.dkz_version = std::string(kAppVersion); });
  if (kept) settings::apply_to_environment(kept->config);

  fmt::print("应用程序目录: {}\n", utf8::lossy(dir->string()));
  if (kept && !kept->saved)
    fmt::print("数据目录不可写（只读），设置照常生效，但更改不会被保存: {}\n", kept->saved.error());
  std::fflush(stdout);

  if (auto status = core.shell().register_url_scheme(); !status) return status;
  if (auto status = core.shell().create_tray(); !status) return status;
  if (auto status = core.shell().register_notification_identity(); !status) {
    fmt::print(stderr, "Failed to register app for notifications: {}\n", status.error());
    std::fflush(stderr);
  }
  return {};
}

std::string client_file_name(LauncherState& core) {
  auto config = core.config().load();
  if (config && config->frpc_filename && !config->frpc_filename->empty()) return *config->frpc_filename;
  return std::string(tunnels::kDefaultClientFileName);
}

void on_app_ready(LauncherState& core) {
  bool autostart = started_by_autostart(core.process_arguments());
  if (!core.shell().main_window_exists()) return;
  if (autostart) {
    (void)core.shell().eval_in_main_window("localStorage.setItem('appStartedByAutostart', 'true')");
    fmt::print("检测到自启动\n");
    std::fflush(stdout);
  }
  // A recorded name that would point outside the data directory counts as
  // no client at all.
  auto client = tunnels::client_program_path(core.app_dir().get(), client_file_name(core));
  std::error_code ec;
  const auto status = client ? fs::status(*client, ec) : fs::file_status();
  if (!client || ec || !fs::exists(status)) {
    (void)core.events().emit("redirect_to_settings", Json("need_download"));
    // At this point the page has not loaded, so nothing hears the event:
    // the page also finds the request in its storage when it starts.
    (void)core.shell().eval_in_main_window("sessionStorage.setItem('redirectToSettings', 'need_download')");
  }
}

void on_second_instance(LauncherState& core, const std::vector<std::string>& args, const std::string&) {
  core.shell().handle_deep_link_arguments(args);
  // A start with nothing to hand over means the user wants the window,
  // also when it was hidden to the tray (or to a tray that is not there).
  const bool has_link = args.size() > 1 && std::any_of(args.begin() + 1, args.end(), is_launcher_link);
  if (!has_link) core.shell().show_main_window();
  fmt::print("新实例参数: {}\n", masked_debug_list(args));
  std::fflush(stdout);
  Json payload = Json::array();
  for (const auto& argument : args) payload.push_back(utf8::lossy(argument));
  (void)core.events().emit("second-instance", payload);
}

}  // namespace pelmora::app
