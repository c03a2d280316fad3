#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "network/network_checks.hpp"

namespace pelmora::network {

// Measures TCP connect times to host:port for about the ping budget and
// answers the summary (members sorted by name). Never fails.
Json tcp_ping(NetworkChecks& checks, const std::string& host, std::uint16_t port);

// One connect attempt: its time in whole milliseconds when it succeeded (a
// connect of under 1 ms counts as 0 ms), nothing when it failed.
using PingAttempt = std::optional<std::uint64_t>;

// The summary of the recorded attempts; only the ones that succeeded are
// timed.
Json summarise_ping(const std::vector<PingAttempt>& recorded);

}  // namespace pelmora::network
