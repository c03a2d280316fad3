#pragma once

#include "account/endpoints.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "network/network_checks.hpp"

namespace pelmora::network {

// One GET to each of five fixed targets, timing the answer head; the
// bodies are not read. Answers {bypass_proxy, tests}.
Result<Json> test_network_connection(const account::Endpoints& endpoints, NetworkChecks& checks);

}  // namespace pelmora::network
