/*
 * Binds each account command name to its argument list and a handler that calls the matching login
 * or API function. Every command is registered as Async. The handlers copy AccountSetup, whose
 * members are references, so the shared state it points to must outlive the registry.
 */
#include "account/commands.hpp"

#include "account/oauth_login.hpp"
#include "account/proxy_api.hpp"
#include "account/tolv_login.hpp"

namespace pelmora::account {

void register_commands(CommandRegistry& registry, const AccountSetup& setup) {
  using enum CommandKind;
  // This result, like those of tolv_wait_authorization and tolv_poll_login, is wrapped with
  // as_json; oauth_callback, tolv_request_login and proxy_api return their Result<Json> as it is.
  registry.add("start_local_oauth_server", Async, {arg::text("state")},
               [setup](const Arguments& args) { return as_json(start_local_oauth_server(setup, args.text("state"))); });
  registry.add("oauth_callback", Async, {arg::text("code"), arg::optional_text("redirectUrl")},
               [setup](const Arguments& args) {
                 // Only the stall limit of the network settings is passed on, and redirectUrl may
                 // be absent.
                 return exchange_oauth_code(setup.endpoints, setup.network.stall, args.text("code"),
                                            args.optional_text("redirectUrl"));
               });
  registry.add("tolv_request_login", Async, {}, [setup](const Arguments&) {
    return tolv_request_login(setup.endpoints, setup.network.stall, setup.state);
  });
  registry.add("tolv_wait_authorization", Async, {arg::text("requestUuid")}, [setup](const Arguments& args) {
    return as_json(tolv_wait_authorization(setup.endpoints, setup.network.stall, setup.state,
                                           args.text("requestUuid")));
  });
  registry.add("tolv_poll_login", Async, {arg::text("requestUuid")}, [setup](const Arguments& args) {
    return as_json(
        tolv_poll_login(setup.endpoints, setup.network.stall, setup.state, args.text("requestUuid")));
  });
  // tolv_cancel_wait gives no result, so the command answers with JSON null.
  registry.add("tolv_cancel_wait", Async, {arg::text("requestUuid")}, [setup](const Arguments& args) -> Result<Json> {
    tolv_cancel_wait(setup.state, args.text("requestUuid"));
    return Json(nullptr);
  });
  // Captures nothing, because generating the key needs no endpoints or state.
  registry.add("tolv_generate_public_key", Async, {},
               [](const Arguments&) -> Result<Json> { return Json(tolv_generate_public_key()); });
  registry.add("proxy_api", Async,
               {arg::text("url"), arg::text("method"), arg::optional_any("headers"), arg::optional_any("body")},
               [setup](const Arguments& args) {
                 // The four arguments are packed into one request in the order url, method,
                 // headers, body.
                 return proxy_api(setup.endpoints, setup.network.stall,
                                  {args.text("url"), args.text("method"), args.json("headers"), args.json("body")});
               });
}

}  // namespace pelmora::account
