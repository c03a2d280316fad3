#include "shell/logic/bridge.hpp"

#include <utility>

namespace pelmora::shell {

std::optional<BridgeRequest> read_bridge_request(std::string_view text) {
  auto message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object() || !message.contains("id") ||
      !message["id"].is_number_unsigned() || !message.contains("cmd") || !message["cmd"].is_string())
    return std::nullopt;
  BridgeRequest request;
  request.id = message["id"].get<std::uint64_t>();
  request.cmd = message["cmd"].get<std::string>();
  request.args = message.contains("args") ? message["args"] : Json::object();
  return request;
}

void Bridge::on_message(const Caller& caller, std::uint64_t page, std::string_view text) {
  auto request = read_bridge_request(text);
  if (!request) return;
  // An answer that arrives after the page was left or reloaded belongs to no
  // one: the new page numbers its requests afresh.
  BridgeBackend& backend = backend_;
  app::Reply reply = [&backend, label = caller.window, id = request->id, page](Result<Json> answer) {
    const bool ok = answer.ok();
    Json value = ok ? std::move(*answer) : Json(answer.error());
    backend.post_to_main([&backend, label, id, page, ok, value = std::move(value)] {
      if (backend.page_generation(label) == page) backend.resolve(label, id, ok, value);
    });
  };

  if (!is_plugin_command(request->cmd)) {
    if (auto allowed = check_program_command(request->cmd, caller); !allowed) return reply(fail(allowed.error()));
    if (!commands_(request->cmd, request->args, reply)) reply(fail(app::Dispatcher::not_found_text(request->cmd)));
    return;
  }
  auto grant = check_plugin_command(request->cmd, caller);
  if (!grant) return reply(std::move(grant).take_error());
  plugins_.run(backend_, caller, request->cmd, request->args, *grant, std::move(reply));
}

}  // namespace pelmora::shell
