#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "shell/logic/plugin_host.hpp"

// Reading the arguments of plugin commands.
namespace pelmora::shell {

std::optional<std::string> text_arg(const Json& args, const char* name);

// Arguments given either directly or under "options".
const Json& options_of(const Json& args);

// "invalid args `{what}` for command `{key}`: missing or of the wrong type"
std::string invalid_args(const PluginCall& call, std::string_view what);

// The text argument `name`; answers the call with invalid_args when it is
// missing.
bool require_text(PluginCall& call, const char* name, std::string& out);

}  // namespace pelmora::shell
