// The launcher's entry point: one instance per user, the desktop shell's
// event loop, and the set-up and ready steps inside it.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/launcher_state.hpp"
#include "app/startup.hpp"
#include "app/tray_handlers.hpp"
#include "core/environment.hpp"
#include "core/json.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/logic/embedded_files.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/single_instance.hpp"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include "core/wide_text.hpp"
#endif

namespace {

using namespace pelmora;

// Checks the built-in configuration on a thread with a stack of 8 MiB, the
// way the application context is built.
bool build_context() {
  struct Outcome {
    bool ok = false;
    std::string error;
  } outcome;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 0x800000);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* outcome = static_cast<Outcome*>(data);
        pthread_setname_np(pthread_self(), "context");
        AssetStore store(shell::embedded_assets());
        if (!store.get("/index.html")) outcome->error = "the entry page is missing from the embedded files";
        else if (Json::parse(shell::manifest::plugin_config_json(), nullptr, false).is_discarded())
          outcome->error = "the plugin configuration does not parse";
        else
          outcome->ok = true;
        return nullptr;
      },
      &outcome);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n", std::strerror(created));
    return false;
  }
  pthread_join(thread, nullptr);
  if (!outcome.ok) fmt::print(stderr, "the generated context failed during creation: {}\n", outcome.error);
  return outcome.ok;
}

// The program's arguments in UTF-8, the program path first. On Windows the
// C runtime's narrow argv has been through the ANSI code page, which loses
// every character outside it (`隧道` arrives as `??`): they are read again
// from the wide command line.
std::vector<std::string> program_arguments(int argc, char** argv) {
#ifdef _WIN32
  int count = 0;
  if (LPWSTR* wide_argv = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(wide::narrow(wide_argv[i]));
    ::LocalFree(wide_argv);
    return arguments;
  }
#endif
  return {argv, argv + argc};
}

// The working folder in UTF-8 (a Windows path's narrow form is in the ANSI
// code page).
std::string working_folder() {
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::u8string text = cwd.u8string();
  return {text.begin(), text.end()};
}

#ifdef PELMORA_TEST_HOOKS
std::optional<std::filesystem::path> env_path(const char* name) {
  auto value = environment::get(name);
  if (!value || value->empty()) return std::nullopt;
  return std::filesystem::path(*value);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace pelmora;
  // The launcher's environment copy is taken here, before any thread starts.
  (void)environment::snapshot();
  const std::vector<std::string> arguments = program_arguments(argc, argv);
  if (!build_context()) return app::kExitStartupFailed;

  // A second start hands over before any window or tray exists.
  auto socket_dir = shell::instance_socket_dir(shell::manifest::identity().identifier);
  if (!socket_dir) {
    fmt::print(stderr, "error while running application: {}\n", socket_dir.error());
    return app::kExitStartupFailed;
  }
  auto start = shell::InstanceStart::begin(*socket_dir, {arguments, working_folder()});
  if (!start) {
    fmt::print(stderr, "error while running application: {}\n", start.error());
    return app::kExitStartupFailed;
  }
  if (start->handed_over) return app::kExitOk;

  // The tray is built during set-up, after the core exists.
  app::LauncherState* core_in_use = nullptr;
  shell::ShellOptions options;
  options.tray_item = [&core_in_use](const std::string& id) {
    if (core_in_use != nullptr) app::handle_tray_menu_event(*core_in_use, id);
  };
#ifdef PELMORA_TEST_HOOKS
  options.test_script = env_path("PELMORA_SHELL_TEST_SCRIPT");
  if (options.test_script) {
    options.test_report = env_path("PELMORA_SHELL_TEST_REPORT");
    options.test_screenshot = env_path("PELMORA_SHELL_TEST_SCREENSHOT");
  }
#endif

  auto desktop = shell::make_desktop_shell(std::move(options), std::move(*start->guard), arguments);
  if (!desktop) {
    fmt::print(stderr, "error while running application: {}\n", desktop.error());
    return app::kExitStartupFailed;
  }
  shell::DesktopShell& desktop_shell = **desktop;
  app::LauncherState core(desktop_shell, arguments);
  core_in_use = &core;
  app::Dispatcher dispatcher(core.tasks(), app::launcher_commands(core));
  desktop_shell.attach(core, dispatcher);
  const int code = desktop_shell.run([&core] {
    if (auto status = app::app_setup(core); !status) {
      fmt::print(stderr, "Failed to setup app: {}\n", status.error());
      return false;
    }
    app::on_app_ready(core);
    return true;
  });
  // The windows go first so that the web views hand their storage over.
  // Commands still running (a login wait, a download) must not hold the
  // exit, so the process ends here without waiting for the worker pool;
  // tunnel clients keep running.
  desktop_shell.close_windows();
  // Skipping destructors skips the registry's too: its output pipes move to
  // a drainer here, so clients that die on a broken pipe keep running.
  core.frpc_processes().keep_outputs_after_exit();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}
