/*
 * Polls a condition every 5 ms until it holds or the limit passes. The condition is always tested
 * at least once, even with a zero limit.
 */
#include "support/process_census.hpp"

#include <thread>

namespace pelmora::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace pelmora::testing
