#pragma once

#include <functional>
#include <string_view>

#include "core/command_registry.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/task_pool.hpp"

namespace pelmora::app {

// The answer channel of one request; called once, from any thread.
using Reply = std::function<void(Result<Json> answer)>;

// Routes the page's command requests to their bodies: synchronous ones run
// before `dispatch` returns, asynchronous ones on the shared worker pool.
class Dispatcher {
 public:
  Dispatcher(TaskPool& tasks, CommandRegistry commands) : tasks_(tasks), commands_(std::move(commands)) {}

  // False when the name is not a registered command; the caller then
  // answers with not_found_text(name).
  bool dispatch(std::string_view name, const Json& args, Reply reply);

  const CommandRegistry& commands() const { return commands_; }

  // The shell's answer for a name that no one handles.
  static std::string not_found_text(std::string_view name);

 private:
  TaskPool& tasks_;
  CommandRegistry commands_;
};

}  // namespace pelmora::app
