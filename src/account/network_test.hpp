#pragma once

#include "account/account_state.hpp"
#include "account/endpoints.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::account {

// One GET to each of five fixed targets, timing the answer head; the
// bodies are not read. Answers {bypass_proxy, tests}.
Result<Json> test_network_connection(const Endpoints& endpoints, AccountState& state);

}  // namespace pelmora::account
