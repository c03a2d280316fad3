#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "account/account_state.hpp"
#include "core/json.hpp"

namespace pelmora::account {

// Measures TCP connect times to host:port for about the ping budget and
// answers the summary (members sorted by name). Never fails.
Json tcp_ping(AccountState& state, const std::string& host, std::uint16_t port);

// The summary of recorded connect times in whole milliseconds, 0 standing
// for a failed (or sub-millisecond) attempt.
Json summarise_ping(const std::vector<std::uint64_t>& recorded);

}  // namespace pelmora::account
