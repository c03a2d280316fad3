/*
 * The http plugin's fetch command. It takes its options from clientConfig or from the args, checks
 * the URL against the call's grant, and sends the request on the host's task thread. The reply
 * carries the status, the headers as pairs, the body and the URL that was sent.
 */
#include <utility>

#include "platform/http_client.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {
namespace {

void fetch(PluginCall& call) {
  // Options nest under "clientConfig" when present; otherwise the args themselves are the options.
  const Json& options = call.args.contains("clientConfig") ? call.args["clientConfig"] : call.args;
  auto url = text_arg(options, "url");
  if (!url) return call.error(invalid_args(call, "url"));
  auto allowed = check_http_url(call.grant, *url);
  if (!allowed) return call.error(allowed.error());
  platform::HttpRequest request;
  request.url = std::move(*allowed);  // what was judged is what goes out
  request.method = text_arg(options, "method").value_or("GET");
  // Only [name, value] pairs of two strings are kept; other entries are skipped.
  if (options.contains("headers") && options["headers"].is_array())
    for (const auto& header : options["headers"])
      if (header.is_array() && header.size() == 2 && header[0].is_string() && header[1].is_string())
        request.headers.push_back({header[0].get<std::string>(), header[1].get<std::string>()});
  if (auto body = text_arg(options, "body")) request.body = *body;
  // A redirect could lead out of the scope: the page gets it as the answer.
  request.follow_redirects = false;
  // The reply is moved into the task, so the call is answered from that task, once.
  call.host.tasks().post([request = std::move(request), reply = std::move(call.reply)] {
    auto response = platform::http_send(request);
    if (!response) return reply(fail(response.error()));
    Json headers = Json::array();
    for (const auto& header : response->headers) headers.push_back(Json::array({header.name, header.value}));
    // "url" is the checked URL; redirects are not followed, so it is also the address that
    // answered.
    reply(Json{{"status", response->status}, {"headers", headers}, {"body", response->body}, {"url", request.url}});
  });
}

}  // namespace

void add_http_plugin(PluginTable& table) { table.add("plugin:http|fetch", fetch); }

}  // namespace pelmora::shell
