/*
 * Binds the small page commands to their bodies; each takes the core and the call's arguments and
 * answers JSON, or a failure whose message carries the underlying error.
 */
#include "app/small_commands.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "app/build_info.hpp"
#include "app/core.hpp"
#include "core/environment.hpp"
#include "core/utf8.hpp"
#include "platform/file_manager.hpp"
#include "settings/app_identity.hpp"

namespace pelmora::app {
namespace fs = std::filesystem;

// Matches whole arguments at any position, so "--autostart=1" does not count.
bool started_by_autostart(const std::vector<std::string>& arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return argument == "--autostart"; });
}

void bind_small_commands(CommandBodies& bodies) {
  bodies.bind("get_build_info", [](Core&, const Arguments&) -> Result<Json> {
    return Json(fmt::format("build.{}", kBuildIdentifier));
  });
  bodies.bind("emit_event", [](Core& core, const Arguments& args) -> Result<Json> {
    // No target is passed, so the bus's default, every page, applies; a rejected name or a failed
    // delivery fails the command.
    if (auto status = core.events().emit(args.text("event"), args.json("payload")); !status)
      return fail(fmt::format("发送事件失败: {}", status.error()));
    return Json(nullptr);
  });
  bodies.bind("exit_app", [](Core& core, const Arguments&) -> Result<Json> {
    core.shell().request_exit(0);
    return Json(nullptr);
  });
  bodies.bind("get_dkz_version", [](Core& core, const Arguments&) -> Result<Json> {
    auto config = core.config().load();
    if (!config) return std::move(config).take_error();
    // A settings file that cannot be loaded fails the command; one with no recorded version
    // answers this build's own version.
    return Json(config->dkz_version.value_or(std::string(kAppVersion)));
  });
  bodies.bind("get_app_data_dir", [](Core& core, const Arguments&) -> Result<Json> {
    return Json(utf8::lossy(core.app_dir().get().string()));
  });
  bodies.bind("open_app_data_dir", [](Core& core, const Arguments&) -> Result<Json> {
    const fs::path dir = core.app_dir().get();
    std::error_code ec;
    const auto status = fs::status(dir, ec);
    // A folder that is missing, or whose status cannot be read, is created first; a creation error
    // fails the command before the file manager is asked.
    if (ec || !fs::exists(status)) {
      fs::create_directories(dir, ec);
      if (ec) return fail(fmt::format("创建目录失败: {}", ec.message()));
    }
    if (auto opened = platform::open_in_file_manager(dir); !opened)
      return fail(fmt::format("打开目录失败: {}", opened.error()));
    return Json(nullptr);
  });
  bodies.bind("check_is_autostart", [](Core& core, const Arguments&) -> Result<Json> {
    return Json(started_by_autostart(core.process_arguments()));
  });
  bodies.bind("check_proxy_bypass", [](Core&, const Arguments&) -> Result<Json> {
    return Json(environment::flag_on("BYPASS_PROXY"));
  });
}

}  // namespace pelmora::app
