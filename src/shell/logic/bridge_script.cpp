#include "shell/logic/bridge_script.hpp"

#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "account/endpoints.hpp"
#include "shell/logic/embedded_files.hpp"

namespace pelmora::shell {

std::string json_literal(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  // "</script>" and the two line separators are harmless in JSON but not in
  // every script context.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      out += "\\u003c";
    } else if (text.compare(i, 3, "\xe2\x80\xa8") == 0) {
      out += "\\u2028", i += 2;
    } else if (text.compare(i, 3, "\xe2\x80\xa9") == 0) {
      out += "\\u2029", i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// One of src/shell/scripts, with JSON literals in place of its placeholders.
std::string script_with(std::string_view key, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  static const AssetStore store(bridge_scripts());
  std::string script = store.get(key).value_or(std::string());
  for (const auto& [name, value] : values)
    for (auto at = script.find(name); at != std::string::npos; at = script.find(name, at + value.size()))
      script.replace(at, name.size(), value);
  return script;
}

}  // namespace

std::string page_world_script(std::string_view window_label) {
  // A program whose endpoint set moves the page's addresses tells the page
  // before its own code runs.
  const std::string_view endpoints = account::page_endpoints();
  std::string moved = endpoints.empty() ? std::string() : fmt::format("window.__PELMORA_ENDPOINTS__ = {};\n", endpoints);
  return moved + script_with("/page_world.js", {{"$LABEL", json_literal(Json(std::string(window_label)))},
                                        {"$REQUEST_EVENT", json_literal(Json(std::string(kRequestEvent)))}});
}

std::string bridge_world_script() {
  return script_with("/bridge_world.js", {{"$HANDLER", json_literal(Json(std::string(kBridgeHandler)))},
                                          {"$REQUEST_EVENT", json_literal(Json(std::string(kRequestEvent)))}});
}

std::string resolve_call(std::uint64_t id, bool ok, const Json& value) {
  return fmt::format("window.__PELMORA__ && window.__PELMORA__.__resolve({}, {}, {});", id, ok ? "true" : "false",
                     json_literal(value));
}

// The batch goes as one JSON text that the page parses: JSON.parse is far
// cheaper for the web process than compiling a script of literals, and it
// leaves no compiled code behind per batch.
std::string dispatch_batch_call(std::span<const QueuedEvent> events) {
  Json batch = Json::array();
  for (const auto& event : events) batch.push_back(Json::array({event.name, event.payload}));
  return "await (window.__PELMORA__ && window.__PELMORA__.__dispatchBatch(JSON.parse(" +
         json_literal(Json(batch.dump(-1, ' ', false, Json::error_handler_t::replace))) + ")));";
}

}  // namespace pelmora::shell
