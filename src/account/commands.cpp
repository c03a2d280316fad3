#include "account/commands.hpp"

#include "account/network_test.hpp"
#include "account/oauth_login.hpp"
#include "account/proxy_api.hpp"
#include "account/tcp_ping.hpp"
#include "account/tolv_login.hpp"
#include "app/core.hpp"

namespace pelmora::account {
namespace {

template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return Json(std::move(result).value());
}

}  // namespace

void bind_commands(app::CommandBodies& bodies) {
  bodies.bind("start_local_oauth_server", [](app::Core& core, const app::Arguments&) {
    return as_json(start_local_oauth_server(core));
  });
  bodies.bind("oauth_callback", [](app::Core& core, const app::Arguments& args) {
    return exchange_oauth_code(core.endpoints(), core.network_limits().stall, args.text("code"), args.optional_text("redirectUrl"));
  });
  bodies.bind("tolv_generate_public_key",
              [](app::Core&, const app::Arguments&) -> Result<Json> { return Json(tolv_generate_public_key()); });
  bodies.bind("tolv_request_login", [](app::Core& core, const app::Arguments&) {
    return tolv_request_login(core.endpoints(), core.network_limits().stall, core.account());
  });
  bodies.bind("tolv_poll_login", [](app::Core& core, const app::Arguments& args) {
    return as_json(tolv_poll_login(core.endpoints(), core.network_limits().stall, core.account(), args.text("requestUuid")));
  });
  bodies.bind("tolv_wait_authorization", [](app::Core& core, const app::Arguments& args) {
    return as_json(tolv_wait_authorization(core.endpoints(), core.network_limits().stall, core.account(), args.text("requestUuid")));
  });
  bodies.bind("tolv_cancel_wait", [](app::Core& core, const app::Arguments& args) -> Result<Json> {
    tolv_cancel_wait(core.account(), args.text("requestUuid"));
    return Json(nullptr);
  });
  bodies.bind("proxy_api", [](app::Core& core, const app::Arguments& args) {
    return proxy_api(core.endpoints(), core.network_limits().stall, {args.text("url"), args.text("method"), args.json("headers"), args.json("body")});
  });
  bodies.bind("tcp_ping", [](app::Core& core, const app::Arguments& args) -> Result<Json> {
    return tcp_ping(core.account(), args.text("host"), args.port("port"));
  });
  bodies.bind("test_network_connection", [](app::Core& core, const app::Arguments&) {
    return test_network_connection(core.endpoints(), core.account());
  });
}

}  // namespace pelmora::account
