#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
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
  // About what the event takes in memory and in script text; set when the
  // event is queued.
  std::size_t bytes = 0;
};

// About how many bytes `event` is: its name and its payload's texts, with a
// little for each value. What the bounds on queued events count.
std::size_t event_bytes(const QueuedEvent& event);

// Events handed over by any thread, collected until the main thread takes
// them at its next frame. Keeps the order in which they were handed over.
//
// The queue holds about `capacity` bytes before producers that can wait
// (the readers of a tunnel client's output) are held in wait_for_room: a
// client that writes faster than the pages take its lines then waits on its
// full pipe, as it would in a terminal, and no line is lost or dropped.
// Other producers, the main thread among them, never wait.
class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  static constexpr std::size_t kDefaultCapacity = 1u << 20;

  // True when the queue was empty, so the caller schedules the next frame.
  bool push(QueuedEvent event);
  std::vector<QueuedEvent> take_all();
  // The oldest events, until about `max_bytes` are taken (the last one may
  // go beyond): what the pages have room for.
  std::vector<QueuedEvent> take(std::size_t max_bytes);
  bool empty() const;
  std::size_t bytes() const;
  // Waits until the queue is below its capacity, at most `limit`. True when
  // it is.
  bool wait_for_room(std::chrono::milliseconds limit);

 private:
  // Holds `mutex_`.
  void taken(std::size_t bytes);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<QueuedEvent> events_;
  std::size_t bytes_ = 0;
};

}  // namespace pelmora::shell
