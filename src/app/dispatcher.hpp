#pragma once

#include <functional>
#include <string_view>

#include "app/command_bodies.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::app {

class Core;

// The answer channel of one request; called once, from any thread.
using Reply = std::function<void(Result<Json> answer)>;

// Routes the page's command requests to their bodies: synchronous ones run
// before `dispatch` returns, asynchronous ones on the shared worker pool.
class Dispatcher {
 public:
  Dispatcher(Core& core, CommandBodies bodies) : core_(core), bodies_(std::move(bodies)) {}

  // False when the name is not a built command; the caller then answers
  // with not_found_text(name).
  bool dispatch(std::string_view name, const Json& args, Reply reply);

  // The shell's answer for a name that no one handles.
  static std::string not_found_text(std::string_view name);

 private:
  Core& core_;
  CommandBodies bodies_;
};

}  // namespace pelmora::app
