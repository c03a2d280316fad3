/*
 * Registers three deep-link plugin commands that answer from the host: the current link, whether
 * the scheme is registered, and registering it. A protocol counts only when it is listed among the
 * manifest's deep-link schemes.
 */
#include <algorithm>

#include <fmt/format.h>

#include "shell/logic/manifest.hpp"
#include "shell/logic/plugin_args.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::shell {
namespace {

bool configured(std::string_view protocol) {
  auto schemes = manifest::deep_link_schemes();
  return std::find(schemes.begin(), schemes.end(), protocol) != schemes.end();
}

}  // namespace

void add_deep_link_plugin(PluginTable& table) {
  table.add("plugin:deep-link|get_current", [](PluginCall& call) {
    auto link = call.host.current_deep_link();
    // When there is no current link, the answer is null rather than an error.
    call.ok(link ? Json(*link) : Json(nullptr));
  });
  table.add("plugin:deep-link|is_registered", [](PluginCall& call) {
    // A missing or non-text protocol is looked up as empty text.
    auto protocol = text_arg(call.args, "protocol").value_or("");
    call.ok(configured(protocol) && call.host.url_scheme_registered());
  });
  table.add("plugin:deep-link|register", [](PluginCall& call) {
    auto protocol = text_arg(call.args, "protocol").value_or("");
    if (!configured(protocol)) return call.error(fmt::format("the scheme {} is not configured", protocol));
    // The host registers the program's scheme as a whole; the protocol argument only decides
    // whether the call may go ahead.
    auto status = call.host.register_url_scheme();
    if (!status) return call.error(status.error());
    call.ok();
  });
}

}  // namespace pelmora::shell
