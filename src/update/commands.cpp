#include "update/commands.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "app/core.hpp"
#include "update/update_run.hpp"

namespace pelmora::update {

void bind_commands(app::CommandBodies& bodies) {
  bodies.bind("check_update", [](app::Core& core, const app::Arguments&) -> Result<Json> {
    return check_update(core);
  });
  bodies.bind("install_update", [](app::Core& core, const app::Arguments&) -> Result<Json> {
    if (auto status = run_update(core); !status) {
      fmt::print("安装更新失败: {}\n", status.error());
      std::fflush(stdout);
      return std::move(status).take_error();
    }
    return Json(nullptr);
  });
  bodies.bind("download_and_install_update", [](app::Core& core, const app::Arguments&) -> Result<Json> {
    if (auto status = run_update(core); !status) return std::move(status).take_error();
    return Json(nullptr);
  });
}

}  // namespace pelmora::update
