#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_setup.hpp"
#include "account/endpoints.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/http_client.hpp"

namespace pelmora::account {

// Exchanges an OAuth code for the sign-in token. Answers the record
// {authorization, flag, msg, data}; the redirect address must be the one
// the login page was asked for (the identity system's own page when none).
Result<Json> exchange_oauth_code(const Endpoints& endpoints, const platform::HttpLimits& limits, const std::string& code,
                                 const std::optional<std::string>& redirect_url);

// The code of a callback's request target: the query is the text between
// the first "?" and the next; its first piece that begins with "code="
// gives the value up to its next "=". Empty when there is none.
std::string oauth_code_from_target(std::string_view target);

// Starts a callback server on a port the system picks (stopping the one
// of an earlier attempt) for the login attempt of `state`, and answers its
// base address.
Result<std::string> start_local_oauth_server(const AccountSetup& setup, const std::string& state);

// What the callback server does with the callback: "oauth-code" to the
// main window, then the exchange in the background, which ends with
// "oauth-auth".
void handle_oauth_callback(const AccountSetup& setup, const std::string& target, std::uint16_t port);

}  // namespace pelmora::account
