/*
 * Collects hand-offs that another thread sends through the callback from deliver(), and lets a
 * test take them one at a time, oldest first. Both sides share the list under one mutex, and each
 * delivery wakes every waiter.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "shell/logic/single_instance.hpp"

namespace pelmora::testing {

// Hand-offs as the guard's thread delivers them.
class HandoffInbox {
 public:
  std::function<void(shell::Handoff)> deliver() {
    // The callback captures this, so the inbox must outlive every call to it.
    return [this](shell::Handoff handoff) {
      std::lock_guard<std::mutex> held(mutex_);
      received_.push_back(std::move(handoff));
      arrived_.notify_all();
    };
  }
  std::optional<shell::Handoff> wait() {
    std::unique_lock<std::mutex> held(mutex_);
    // The predicate form copes with spurious wakeups and with a hand-off that arrived before
    // wait() was called. After twenty seconds with nothing, the answer is nullopt.
    if (!arrived_.wait_for(held, std::chrono::seconds(20), [this] { return !received_.empty(); })) return std::nullopt;
    shell::Handoff first = std::move(received_.front());
    received_.erase(received_.begin());
    return first;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<shell::Handoff> received_;
};

}  // namespace pelmora::testing
