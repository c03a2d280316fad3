/*
 * Registers the system commands with a CommandRegistry. These are a short platform string, a
 * detailed machine description and the local port list, each built by the Windows or Linux helpers
 * chosen at compile time, plus the three autostart commands. The autostart handlers call
 * setup.autostart() on each run and pause with sleep_for, which blocks whichever thread runs the
 * handler.
 */
#include "system/commands.hpp"

#include <chrono>
#include <thread>

#include "core/build_platform.hpp"
#include "system/autostart.hpp"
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

void register_commands(CommandRegistry& registry, const SystemSetup& setup) {
  using enum CommandKind;
  // Takes no arguments and is registered Sync, like the detailed description; the port and
  // autostart commands are Async.
  registry.add("get_system_info", Sync, {}, [](const Arguments&) -> Result<Json> { return Json(platform_text()); });
#ifdef _WIN32
  registry.add("get_detailed_system_info", Sync, {},
               [](const Arguments&) -> Result<Json> { return Json(windows::describe(system_tool_runner())); });
  registry.add("get_local_ports", Async, {},
               [](const Arguments&) -> Result<Json> { return windows::local_ports(system_tool_runner()); });
#else
  registry.add("get_detailed_system_info", Sync, {},
               [](const Arguments&) -> Result<Json> { return Json(linux_info::describe()); });
  registry.add("get_local_ports", Async, {}, [](const Arguments&) -> Result<Json> { return linux_info::local_ports(); });
#endif
  // The "enable" flag is declared here as the command's only argument. setup is copied into the
  // handler, so the store is fetched again on every call.
  registry.add("toggle_auto_start", Async, {arg::flag("enable")}, [setup](const Arguments& args) {
    return as_null(toggle_auto_start(setup.autostart(), args.flag("enable"), sleep_for));
  });
  registry.add("check_auto_start", Async, {}, [setup](const Arguments&) {
    return as_json(check_auto_start(setup.autostart(), sleep_for));
  });
  registry.add("debug_auto_start", Async, {}, [setup](const Arguments&) -> Result<Json> {
    return debug_auto_start(setup.autostart(), sleep_for, std::chrono::system_clock::now());
  });
}

}  // namespace pelmora::system
