#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "shell/logic/event_queue.hpp"

namespace pelmora::shell {

// What waits to go to one page: events, and the answers to its requests,
// in the order they were handed over. Each call into the page carries a
// batch of events and the answers that follow them, so an answer never
// overtakes an event that came before it, and a page that is behind gets
// its backlog a batch at a time rather than in one burst.
class PageOutbox {
 public:
  explicit PageOutbox(std::size_t events_per_call) : events_per_call_(events_per_call) {}

  void push_event(QueuedEvent event);
  // `script` is the call that settles the request.
  void push_answer(std::string script);
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }
  // The script of the next call: up to `events_per_call` events in one
  // batch, then the answers up to the next event. Empty when nothing waits.
  std::string take_call();

 private:
  struct Item {
    QueuedEvent event;
    // Set for an answer.
    std::string answer;
    bool is_answer = false;
  };
  std::size_t events_per_call_;
  std::deque<Item> items_;
};

}  // namespace pelmora::shell
