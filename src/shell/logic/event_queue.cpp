#include "shell/logic/event_queue.hpp"

namespace pelmora::shell {

bool EventQueue::push(QueuedEvent event) {
  std::lock_guard<std::mutex> held(mutex_);
  const bool was_empty = events_.empty();
  events_.push_back(std::move(event));
  return was_empty;
}

std::vector<QueuedEvent> EventQueue::take_all() {
  std::vector<QueuedEvent> taken;
  std::lock_guard<std::mutex> held(mutex_);
  taken.swap(events_);
  return taken;
}

}  // namespace pelmora::shell
