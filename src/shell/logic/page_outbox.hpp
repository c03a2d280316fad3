#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "shell/logic/event_queue.hpp"

namespace pelmora::shell {

// What waits to go to one page: events, and the answers to its requests.
// Each call into the page carries a batch of events of at most
// `max_bytes_per_call` (one event at least), then the answers that wait:
// an answer follows the events handed over before it when they fit in that
// batch, and otherwise goes with the batch anyway, ahead of the rest. So a
// page that is behind gets its backlog a batch at a time, and an answer
// never waits behind more than one batch besides the call in flight.
//
// A batch is also no larger than what the page ran in about `call_time`
// by the last calls (see call_took): a page on a busy machine gets smaller
// batches, so that neither its input nor an answer waits long behind one,
// and a page with time to spare larger ones, up to `max_bytes_per_call`
// (the first batches are `first_bytes_per_call`, and each batch at most
// twice the one before), so that a flood reaches it as fast as it runs
// the events, not as fast as calls can go back and forth.
//
// A tunnel client's output lines ("frpc-log-<id>") are the exception: an
// answer goes ahead of those that wait, in a call of its own, so that a
// flood of them never holds up a command. Other events handed over before
// it it follows as above.
//
// The page runs a call's events in slices, between which it runs other
// work, answers that went ahead included: one call is on its way at a time,
// and call_done() tells that its last event was run. An answer that must
// follow an event goes only once that event's call is done.
//
// The outbox holds about `capacity` bytes of events; room() tells how much
// more it takes, and the shell hands it no more than that.
class PageOutbox {
 public:
  using Duration = std::chrono::steady_clock::duration;

  PageOutbox(std::size_t max_bytes_per_call, std::size_t capacity, Duration call_time,
             std::size_t first_bytes_per_call = 0)
      : max_bytes_per_call_(max_bytes_per_call),
        bytes_per_call_(first_bytes_per_call == 0 ? max_bytes_per_call
                                                  : std::min(first_bytes_per_call, max_bytes_per_call)),
        capacity_(capacity),
        call_time_(call_time) {}

  // The smallest batch, whatever the page's speed.
  static constexpr std::size_t kMinBytesPerCall = 16u << 10;

  // `event.bytes` is what the event counts.
  void push_event(QueuedEvent event);
  // `script` is the call that settles the request.
  void push_answer(std::string script);
  bool empty() const { return events_.empty() && answers_.empty(); }
  bool has_answers() const { return !answers_.empty(); }
  // An answer handed over now could go at once, ahead of what waits: no
  // answer waits, and no event that it must follow, in the outbox or in the
  // call on its way.
  bool answer_may_go_now() const { return answers_.empty() && ordered_ <= done_; }
  std::size_t bytes() const { return bytes_; }
  std::size_t room() const { return bytes_ < capacity_ ? capacity_ - bytes_ : 0; }
  void clear();

  struct Call {
    // Empty when nothing waits.
    std::string script;
    std::size_t events = 0;
    std::size_t bytes = 0;
  };
  Call take_call();
  // The page has run the last call taken.
  void call_done() { done_ = taken_; }
  // A call of `bytes` of events took the page `took`: the next batches are
  // sized to that speed.
  void call_took(std::size_t bytes, Duration took);
  std::size_t bytes_per_call() const { return bytes_per_call_; }

 private:
  struct Answer {
    // The number of events handed over up to the last one it must follow.
    std::uint64_t after;
    std::string script;
  };
  std::size_t max_bytes_per_call_;
  std::size_t bytes_per_call_;
  std::size_t capacity_;
  Duration call_time_;
  std::deque<QueuedEvent> events_;
  std::deque<Answer> answers_;
  std::size_t bytes_ = 0;
  // Events handed over, taken and run by the page, since the start, and the
  // count at the last event that answers must follow.
  std::uint64_t pushed_ = 0, taken_ = 0, done_ = 0, ordered_ = 0;
};

}  // namespace pelmora::shell
