#pragma once

#include <string>

#include "account/account_state.hpp"
#include "account/endpoints.hpp"
#include "core/json.hpp"
#include "platform/http_client.hpp"
#include "core/result.hpp"

// The browser-authorisation login: the launcher registers a one-time public
// key with the authorisation service, the user confirms in the browser, and
// the service hands over the sign-in token sealed to that key.
namespace pelmora::account {

// Base64 (URL-safe, padded) of a fresh public key; nothing is kept.
std::string tolv_generate_public_key();

// Registers a new key pair and answers {authorization_url, request_uuid};
// the secret waits under the request id.
Result<Json> tolv_request_login(const Endpoints& endpoints, const platform::HttpLimits& limits, AccountState& state);

// One poll of the request; answers the token once the service has it.
Result<std::string> tolv_poll_login(const Endpoints& endpoints, const platform::HttpLimits& limits, AccountState& state,
                                    const std::string& request_id);

// Polls until the token arrives, the user cancels or the rounds run out.
Result<std::string> tolv_wait_authorization(const Endpoints& endpoints, const platform::HttpLimits& limits,
                                            AccountState& state, const std::string& request_id);

// Marks the request's wait as cancelled; the wait sees it at its next round.
void tolv_cancel_wait(AccountState& state, const std::string& request_id);

}  // namespace pelmora::account
