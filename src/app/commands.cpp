/*
 * Registers the launcher's own commands. Each is a lambda that forwards to a small body here, and
 * most capture the launcher state by reference, so the state must outlive the registry. The Sync
 * commands answer from simple reads: build text, version, data folder, autostart flag and
 * proxy-bypass flag. Emitting an event and exiting are registered as Async. Failures from the
 * event bus, the config load or the file manager come back as error texts.
 */
#include "app/commands.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/build_info.hpp"
#include "app/launcher_state.hpp"
#include "core/app_identity.hpp"
#include "core/environment.hpp"
#include "core/utf8.hpp"
#include "platform/file_manager.hpp"

namespace pelmora::app {
namespace fs = std::filesystem;

// Exact match only. This is the argument that Core's constructor hands to the autostart store.
bool started_by_autostart(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return argument == "--autostart"; });
}

namespace {

// The answer is "build." followed by kBuildIdentifier.
Result<Json> get_build_info() { return Json(fmt::format("build.{}", kBuildIdentifier)); }

Result<Json> emit_event(LauncherState& core, const std::string& event, const Json& payload) {
  if (auto status = core.events().emit(event, payload); !status)
    return fail(fmt::format("发送事件失败: {}", status.error()));
  return Json(nullptr);
}

Result<Json> exit_app(LauncherState& core) {
  // Exit code 0; this only asks the shell to exit.
  core.shell().request_exit(0);
  return Json(nullptr);
}

Result<Json> get_dkz_version(LauncherState& core) {
  auto config = core.config().load();
  if (!config) return std::move(config).take_error();
  // A config without dkz_version answers the compiled app version, and a config load failure is
  // passed on.
  return Json(config->dkz_version.value_or(std::string(kAppVersion)));
}

Result<Json> get_app_data_dir(LauncherState& core) { return Json(utf8::lossy(core.app_dir().get().string())); }

Result<Json> open_app_data_dir(LauncherState& core) {
  const fs::path dir = core.app_dir().get();
  std::error_code ec;
  // A status error is handled like a missing folder, so creation is tried. Only a failed creation
  // is reported before the file manager opens the folder.
  const auto status = fs::status(dir, ec);
  if (ec || !fs::exists(status)) {
    fs::create_directories(dir, ec);
    if (ec) return fail(fmt::format("创建目录失败: {}", ec.message()));
  }
  if (auto opened = platform::open_in_file_manager(dir); !opened)
    return fail(fmt::format("打开目录失败: {}", opened.error()));
  return Json(nullptr);
}

}  // namespace

void register_commands(CommandRegistry& registry, LauncherState& core) {
  using enum CommandKind;
  registry.add("get_build_info", Sync, {}, [](const Arguments&) { return get_build_info(); });
  registry.add("get_dkz_version", Sync, {}, [&core](const Arguments&) { return get_dkz_version(core); });
  registry.add("get_app_data_dir", Sync, {}, [&core](const Arguments&) { return get_app_data_dir(core); });
  registry.add("open_app_data_dir", Sync, {}, [&core](const Arguments&) { return open_app_data_dir(core); });
  registry.add("check_is_autostart", Sync, {}, [&core](const Arguments&) -> Result<Json> {
    return Json(started_by_autostart(core.process_arguments()));
  });
  registry.add("check_proxy_bypass", Sync, {},
               [](const Arguments&) -> Result<Json> { return Json(environment::flag_on("BYPASS_PROXY")); });
  registry.add("emit_event", Async, {arg::text("event"), arg::any("payload")}, [&core](const Arguments& args) {
    return emit_event(core, args.text("event"), args.json("payload"));
  });
  registry.add("exit_app", Async, {}, [&core](const Arguments&) { return exit_app(core); });
}

}  // namespace pelmora::app
