#pragma once

#include "account/account_state.hpp"
#include "account/endpoints.hpp"
#include "core/event_sink.hpp"
#include "core/task_pool.hpp"
#include "platform/http_client.hpp"

namespace pelmora::account {

// What the account commands use of the launcher's shared state.
struct AccountSetup {
  // The services' base URLs and the network limits, read when a request
  // starts (tests point them at local servers).
  const Endpoints& endpoints;
  const platform::NetworkLimits& network;
  AccountState& state;
  EventSink& events;
  // Runs the OAuth code exchange off the callback server's thread.
  TaskPool& tasks;
};

}  // namespace pelmora::account
