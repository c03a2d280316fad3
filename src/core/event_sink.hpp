#pragma once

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
};

}  // namespace pelmora
