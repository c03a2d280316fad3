#pragma once

#include <chrono>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora {

enum class EventTarget {
  Everyone,    // every window and every native listener
  MainWindow,  // window "main" only (and native listeners)
};

// Where native parts send their events: the name is checked, then the
// event goes to native listeners and the pages. Any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view name, const Json& payload, EventTarget target = EventTarget::Everyone) = 0;
  // For a producer that can wait before it emits (a reader of a client's
  // output, which then leaves the client waiting on its pipe): waits at most
  // `limit` while the pages are too far behind. True when there is room.
  // Never from the main thread, which is what makes the room.
  virtual bool wait_for_room(std::chrono::milliseconds limit) {
    (void)limit;
    return true;
  }
};

}  // namespace pelmora
