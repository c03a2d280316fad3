#pragma once

#include <string>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::app {
class Core;
}

namespace pelmora::update {

// The update address: the maker's API host + "/updater/pmdkz".
std::string update_address(app::Core& core);

// The launcher's own check: an `UpdateCheckResult` when the update document
// offers a newer version, null otherwise.
Result<Json> check_update(app::Core& core);

// Checks, downloads, verifies and installs an update, reporting progress as
// "update-progress", "update-status" and "update-error" events. One run at a
// time; a second is refused.
Status run_update(app::Core& core);

}  // namespace pelmora::update
