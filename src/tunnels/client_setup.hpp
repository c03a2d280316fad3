#pragma once

#include "core/event_sink.hpp"
#include "settings/app_dir.hpp"
#include "settings/config_store.hpp"

namespace pelmora::tunnels {

// What the tunnel client's commands use of the launcher's shared state:
// the data directory the client lives in, the settings that record it, and
// the events that carry their log lines.
struct ClientSetup {
  settings::AppDir& app_dir;
  settings::ConfigStore& config;
  EventSink& events;
};

}  // namespace pelmora::tunnels
