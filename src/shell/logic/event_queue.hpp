#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace pelmora::shell {

// One event on its way to the pages.
struct QueuedEvent {
  // The window it goes to; empty for every window.
  std::string label;
  std::string name;
  Json payload;
};

// Events handed over by any thread, collected until the main thread takes
// them all at its next frame. Keeps the order in which they were handed over.
class EventQueue {
 public:
  // True when the queue was empty, so the caller schedules the next frame.
  bool push(QueuedEvent event);
  std::vector<QueuedEvent> take_all();

 private:
  std::mutex mutex_;
  std::vector<QueuedEvent> events_;
};

}  // namespace pelmora::shell
