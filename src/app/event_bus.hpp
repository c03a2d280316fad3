#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/shell.hpp"
#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::app {

// The one way native code emits events: the name is checked, native
// listeners are called, then the shell delivers the event to the pages.
class EventBus : public EventSink {
 public:
  using Listener = std::function<void(const Json& payload)>;
  using ListenerId = std::uint64_t;

  explicit EventBus(Shell& shell) : shell_(shell) {}

  Status emit(std::string_view name, const Json& payload, EventTarget target = EventTarget::Everyone) override;
  bool wait_for_room(std::chrono::milliseconds limit) override { return shell_.wait_for_room(limit); }

  ListenerId listen(std::string name, Listener listener);
  void unlisten(ListenerId id);

 private:
  struct Entry {
    std::string name;
    Listener listener;
  };
  Shell& shell_;
  std::mutex mutex_;
  std::map<ListenerId, Entry> listeners_;
  ListenerId next_id_ = 1;
};

}  // namespace pelmora::app
