#pragma once

#include <chrono>
#include <cstddef>

namespace pelmora::shell {

// Notices that a burst of deliveries to a page is over: a run of at least
// `burst` (bytes, as the shell counts them) with no pause of `quiet`
// between deliveries, then `quiet` with none. While a flooding tunnel client's burst goes on, the shell gives
// the memory that its lines leave free back to the system, and once more
// when it is over.
class BurstEbb {
 public:
  using Clock = std::chrono::steady_clock;

  BurstEbb(std::size_t burst, Clock::duration quiet) : burst_(burst), quiet_(quiet) {}

  void delivered(std::size_t count, Clock::time_point now) {
    if (count == 0) return;
    // A run ends at a pause: a trickle over hours is no burst.
    if (now - last_ >= quiet_) run_ = 0;
    run_ += count;
    last_ = now;
  }

  // A burst is on, or is over and not yet told.
  bool pending() const { return run_ >= burst_; }

  // True once for each burst, the first time it is found over.
  bool ebbed(Clock::time_point now) {
    if (!pending() || now - last_ < quiet_) return false;
    run_ = 0;
    return true;
  }

 private:
  std::size_t burst_;
  Clock::duration quiet_;
  std::size_t run_ = 0;
  Clock::time_point last_{};
};

}  // namespace pelmora::shell
