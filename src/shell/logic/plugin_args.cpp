/*
 * Reads text arguments out of a plugin call's JSON and builds the error text that answers a call
 * whose argument is missing or of the wrong type.
 */
#include "shell/logic/plugin_args.hpp"

#include <fmt/format.h>

namespace pelmora::shell {

std::optional<std::string> text_arg(const Json& args, const char* name) {
  if (args.is_object() && args.contains(name) && args[name].is_string()) return args[name].get<std::string>();
  return std::nullopt;
}

const Json& options_of(const Json& args) {
  // Falls back to the arguments themselves when "options" is missing or not an object.
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

std::string invalid_args(const PluginCall& call, std::string_view what) {
  return fmt::format("invalid args `{}` for command `{}`: {}", what, call.key, "missing or of the wrong type");
}

bool require_text(PluginCall& call, const char* name, std::string& out) {
  auto value = text_arg(call.args, name);
  if (!value) {
    // The call is answered here, so a caller that gets false must only return.
    call.error(invalid_args(call, name));
    return false;
  }
  out = *value;
  return true;
}

}  // namespace pelmora::shell
