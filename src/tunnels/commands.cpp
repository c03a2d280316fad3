#include "tunnels/commands.hpp"

#include "app/core.hpp"
#include "tunnels/client_installer.hpp"

namespace pelmora::tunnels {

namespace {

template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return Json(std::move(*result));
}

}  // namespace

void bind_commands(app::CommandBodies& bodies) {
  bodies.bind("download_frpc", [](app::Core& core, const app::Arguments&) {
    return as_json(download_and_install_frpc(core));
  });
}

}  // namespace pelmora::tunnels
