/*
 * Producers on any thread push events into a mutex-guarded deque, each sized once by event_bytes,
 * and bytes_ keeps the running total of what is queued. The main thread removes the oldest events
 * in order with take or take_all; both go through taken, which lowers the total and wakes the
 * threads blocked in wait_for_room once the total drops below capacity. push never blocks; only
 * wait_for_room does.
 */
#include "shell/logic/event_queue.hpp"

#include <iterator>
#include <limits>

namespace pelmora::shell {
namespace {

// What one value adds beside its text: its place in a container, quotes,
// separators.
constexpr std::size_t kValueBytes = 8;

// Walks the value recursively, adding kValueBytes per value plus its string and key lengths:
// {"a":"xy"} gives 8 + 1 + (8 + 2) = 19.
std::size_t json_bytes(const Json& value) {
  if (value.is_string()) return kValueBytes + value.get_ref<const std::string&>().size();
  if (value.is_object()) {
    std::size_t bytes = kValueBytes;
    for (auto item = value.begin(); item != value.end(); ++item) bytes += item.key().size() + json_bytes(*item);
    return bytes;
  }
  if (value.is_array()) {
    std::size_t bytes = kValueBytes;
    for (const auto& item : value) bytes += json_bytes(item);
    return bytes;
  }
  return kValueBytes;
}

}  // namespace

std::size_t event_bytes(const QueuedEvent& event) {
  return event.label.size() + event.name.size() + json_bytes(event.payload);
}

bool EventQueue::push(QueuedEvent event) {
  // Sized before the lock, so walking a large payload never holds the mutex.
  event.bytes = event_bytes(event);
  std::lock_guard<std::mutex> held(mutex_);
  const bool was_empty = events_.empty();
  bytes_ += event.bytes;
  events_.push_back(std::move(event));
  return was_empty;
}

std::vector<QueuedEvent> EventQueue::take_all() { return take(std::numeric_limits<std::size_t>::max()); }

std::vector<QueuedEvent> EventQueue::take(std::size_t max_bytes) {
  std::vector<QueuedEvent> batch;
  std::size_t bytes = 0;
  std::lock_guard<std::mutex> held(mutex_);
  auto end = events_.begin();
  while (end != events_.end() && bytes < max_bytes) bytes += (end++)->bytes;
  batch.assign(std::make_move_iterator(events_.begin()), std::make_move_iterator(end));
  events_.erase(events_.begin(), end);
  taken(bytes);
  return batch;
}

void EventQueue::taken(std::size_t bytes) {
  // Tested before the subtraction, so waiters are woken only when the queue goes from full to
  // below capacity.
  const bool was_full = bytes_ >= capacity_;
  bytes_ -= bytes;
  if (events_.empty()) {
    // A long deque keeps its blocks; an empty one need not.
    events_.shrink_to_fit();
    bytes_ = 0;
  }
  if (was_full && bytes_ < capacity_) room_.notify_all();
}

bool EventQueue::empty() const {
  std::lock_guard<std::mutex> held(mutex_);
  return events_.empty();
}

std::size_t EventQueue::bytes() const {
  std::lock_guard<std::mutex> held(mutex_);
  return bytes_;
}

bool EventQueue::wait_for_room(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> held(mutex_);
  return room_.wait_for(held, limit, [this] { return bytes_ < capacity_; });
}

}  // namespace pelmora::shell
