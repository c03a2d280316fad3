#pragma once

#include <string>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/http_client.hpp"
#include "update/updater.hpp"

namespace pelmora::update {

// What the update commands use of the launcher's shared state.
struct UpdateSetup {
  UpdaterState& state;
  // The maker's API host, which serves the update document.
  const std::string& maker_api;
  // Read when a check or run starts.
  const platform::NetworkLimits& network;
  EventSink& events;
};

// The update address: the maker's API host + "/updater/pmdkz".
std::string update_address(const UpdateSetup& setup);

// The launcher's own check: an `UpdateCheckResult` when the update document
// offers a newer version, null otherwise.
Result<Json> check_update(const UpdateSetup& setup);

// Checks, downloads, verifies and installs an update, reporting progress as
// "update-progress", "update-status" and "update-error" events. One run at a
// time; a second is refused.
Status run_update(const UpdateSetup& setup);

}  // namespace pelmora::update
