/*
 * Keeps plugin command handlers in a map sorted by key and runs one handler per call. An unknown
 * key or an exception thrown inside a handler becomes an error reply.
 */
#include "shell/logic/plugin_host.hpp"

#include <exception>

#include <fmt/format.h>

namespace pelmora::shell {

const PluginHandler* PluginTable::find(std::string_view key) const {
  auto it = handlers_.find(key);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> PluginTable::keys() const {
  std::vector<std::string> out;
  // The keys come out in the map's sorted order.
  for (const auto& [key, handler] : handlers_) out.push_back(key);
  return out;
}

void PluginTable::run(PluginHost& host, const Caller& caller, const std::string& key, const Json& args,
                      const Grant& grant, app::Reply reply) const {
  const PluginHandler* handler = find(key);
  // An unknown key is answered at once and no PluginCall is built.
  if (handler == nullptr) return reply(fail(app::Dispatcher::not_found_text(key)));
  PluginCall call{host, caller, key, args, grant, std::move(reply)};
  try {
    (*handler)(call);
  } catch (const std::exception& error) {
    // A value of the wrong type deep in the arguments.
    if (call.reply) call.error(fmt::format("invalid args for command `{}`: {}", key, error.what()));
  }
}

void add_neutral_plugins(PluginTable& table) {
  add_app_plugin(table);
  add_event_plugin(table);
  add_path_plugin(table);
  add_fs_plugin(table);
  add_http_plugin(table);
  add_opener_plugin(table);
  add_deep_link_plugin(table);
  add_process_plugin(table);
}

}  // namespace pelmora::shell
