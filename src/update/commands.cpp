/*
 * Registers three asynchronous update commands, each capturing its own copy of the setup. That
 * copy still refers to the shared state through its reference members. "check_update" answers the
 * check's JSON, and both install commands answer null when the run succeeds.
 */
#include "update/commands.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "update/update_run.hpp"

namespace pelmora::update {

void register_commands(CommandRegistry& registry, const UpdateSetup& setup) {
  using enum CommandKind;
  registry.add("check_update", Async, {}, [setup](const Arguments&) -> Result<Json> { return check_update(setup); });
  registry.add("install_update", Async, {}, [setup](const Arguments&) -> Result<Json> {
    // Only this command prints a failed run before passing its error on;
    // "download_and_install_update" returns the same error without printing it.
    if (auto status = run_update(setup); !status) {
      fmt::print("安装更新失败: {}\n", status.error());
      std::fflush(stdout);
      return std::move(status).take_error();
    }
    return Json(nullptr);
  });
  registry.add("download_and_install_update", Async, {}, [setup](const Arguments&) -> Result<Json> {
    if (auto status = run_update(setup); !status) return std::move(status).take_error();
    return Json(nullptr);
  });
}

}  // namespace pelmora::update
