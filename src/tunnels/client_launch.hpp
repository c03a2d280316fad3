#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.hpp"
#include "core/result.hpp"

namespace pelmora::tunnels {

// The tunnel client's arguments: "-u" token, "-p" tunnel id, then the flags
// that the environment settings ask for at this moment ("--use-doh" at most
// once, "--doh-addr" with its address).
std::vector<std::string> client_arguments(std::string_view token, std::string_view tunnel_id);

// The program and its arguments, each in double quotes and separated by one
// blank, with the value after "-u" (the token) masked.
std::string printed_command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// The launcher's environment for a client; with BYPASS_PROXY on, the proxy
// variables are emptied and WINHTTP_NO_PROXY is "*" (for the child only).
// Built again only after the launcher's environment changed (the settings
// may hold many thousand variables); an error that names the cause when it
// is more than a client can be handed.
Result<std::shared_ptr<const environment::Variables>> client_environment();

}  // namespace pelmora::tunnels
