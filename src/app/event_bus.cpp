/*
 * Routes named events: emit checks the name, calls the native listeners registered under it, then
 * passes the event to the shell; listen and unlisten edit the id-keyed registry under one mutex.
 */
#include "app/event_bus.hpp"

#include <vector>

#include "core/event_name.hpp"

namespace pelmora::app {

Status EventBus::emit(std::string_view name, const Json& payload, EventTarget target) {
  if (auto status = check_event_name(name); !status) return status;
  std::vector<Listener> matching;
  {
    std::lock_guard<std::mutex> held(mutex_);
    for (const auto& [id, entry] : listeners_)
      if (entry.name == name) matching.push_back(entry.listener);
  }
  // Called after the lock is released, so a listener may itself listen, unlisten or emit without
  // deadlocking.
  for (const auto& listener : matching) listener(payload);
  return shell_.deliver_event(name, payload, target);
}

EventBus::ListenerId EventBus::listen(std::string name, Listener listener) {
  std::lock_guard<std::mutex> held(mutex_);
  ListenerId id = next_id_++;
  listeners_.emplace(id, Entry{std::move(name), std::move(listener)});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard<std::mutex> held(mutex_);
  listeners_.erase(id);
}

}  // namespace pelmora::app
