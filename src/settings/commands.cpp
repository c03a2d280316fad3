/*
 * Registers set_env and get_env as synchronous commands over the config store. set_env answers
 * null on success, and get_env answers the value's text, or null when get_env finds nothing.
 */
#include "settings/commands.hpp"

#include "settings/environment_variables.hpp"

namespace pelmora::settings {

void register_commands(CommandRegistry& registry, ConfigStore& store) {
  using enum CommandKind;
  registry.add("set_env", Sync, {arg::text("key"), arg::text("value")}, [&store](const Arguments& args) {
    return as_null(set_env(store, args.text("key"), args.text("value")));
  });
  registry.add("get_env", Sync, {arg::text("key")}, [&store](const Arguments& args) -> Result<Json> {
    auto value = get_env(store, args.text("key"));
    if (!value) return std::move(value).take_error();
    return *value ? Json(**value) : Json(nullptr);
  });
}

}  // namespace pelmora::settings
