#include "system/commands.hpp"

#include <chrono>
#include <thread>

#include "app/core.hpp"
#include "system/autostart.hpp"
#include "core/build_platform.hpp"
#ifdef _WIN32
#include "system/system_tools.hpp"
#include "system/windows_info.hpp"
#else
#include "system/linux_info.hpp"
#endif

namespace pelmora::system {
namespace {

void sleep_for(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

}  // namespace

void bind_commands(app::CommandBodies& bodies) {
  bodies.bind("get_system_info", [](app::Core&, const app::Arguments&) -> Result<Json> {
    return Json(platform_text());
  });
#ifdef _WIN32
  bodies.bind("get_detailed_system_info", [](app::Core&, const app::Arguments&) -> Result<Json> {
    return Json(windows::describe(system_tool_runner()));
  });
  bodies.bind("get_local_ports", [](app::Core&, const app::Arguments&) -> Result<Json> {
    return windows::local_ports(system_tool_runner());
  });
#else
  bodies.bind("get_detailed_system_info", [](app::Core&, const app::Arguments&) -> Result<Json> {
    return Json(linux_info::describe());
  });
  bodies.bind("get_local_ports", [](app::Core&, const app::Arguments&) -> Result<Json> {
    return linux_info::local_ports();
  });
#endif
  bodies.bind("toggle_auto_start", [](app::Core& core, const app::Arguments& args) -> Result<Json> {
    if (auto status = toggle_auto_start(core.autostart(), args.flag("enable"), sleep_for); !status)
      return std::move(status).take_error();
    return Json(nullptr);
  });
  bodies.bind("check_auto_start", [](app::Core& core, const app::Arguments&) -> Result<Json> {
    auto state = check_auto_start(core.autostart(), sleep_for);
    if (!state) return std::move(state).take_error();
    return Json(*state);
  });
  bodies.bind("debug_auto_start", [](app::Core& core, const app::Arguments&) -> Result<Json> {
    return debug_auto_start(core.autostart(), sleep_for, std::chrono::system_clock::now());
  });
}

}  // namespace pelmora::system
