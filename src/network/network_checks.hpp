#pragma once

#include <chrono>

#include "core/console.hpp"

namespace pelmora::network {

// How long the network checks measure and wait; tests shorten these.
struct NetworkCheckTiming {
  // TCP ping: measuring budget, connect time-out, pause after each attempt.
  std::chrono::milliseconds ping_budget = std::chrono::seconds(2);
  std::chrono::milliseconds ping_connect_timeout = std::chrono::seconds(5);
  std::chrono::milliseconds ping_pause = std::chrono::milliseconds(100);
  // Network test: the time-out of each whole request.
  std::chrono::milliseconds network_test_timeout = std::chrono::seconds(10);
};

// The network checks' share of the launcher's state: their timing and the
// console they report their steps to.
struct NetworkChecks {
  NetworkCheckTiming timing;
  Console console;
};

}  // namespace pelmora::network
