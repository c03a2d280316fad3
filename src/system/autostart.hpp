#pragma once

#include <chrono>
#include <functional>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/autostart.hpp"

namespace pelmora::system {

// Waits between readings of the log-on entry; tests pass one that records.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Switches the log-on entry to `enable`, reading it back before it answers;
// at most three attempts.
Status toggle_auto_start(platform::AutostartStore& store, bool enable, const Sleeper& sleep);

// The entry's state, read twice; at most three attempts.
Result<bool> check_auto_start(platform::AutostartStore& store, const Sleeper& sleep);

// Five readings of the entry taken at `started`: an `AutoStartDebugReport`.
Json debug_auto_start(platform::AutostartStore& store, const Sleeper& sleep,
                      std::chrono::system_clock::time_point started);

// `moment` in UTC as "YYYY-MM-DDThh:mm:ss[.fff|.ffffff|.fffffffff]+00:00",
// with the shortest fraction that shows it exactly.
std::string rfc3339_utc(std::chrono::system_clock::time_point moment);

}  // namespace pelmora::system
