#pragma once

#include <string>

#include "app/dispatcher.hpp"
#include "core/json.hpp"
#include "shell/logic/access.hpp"

namespace pelmora::shell {

class GtkShell;
class WebWindow;

// Runs a plugin command that the grant table allowed for `caller`, within
// the grant's scopes. Answers "Command {} not found" for a granted command
// that no plugin of this shell serves.
void run_plugin_command(GtkShell& shell, WebWindow& caller, const std::string& key, const Json& args,
                        const Grant& grant, app::Reply reply);

}  // namespace pelmora::shell
