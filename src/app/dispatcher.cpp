/*
 * Runs a registered command at once or queues it on the task pool, then sends its result to the
 * reply.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

namespace pelmora::app {

std::string Dispatcher::not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool Dispatcher::dispatch(std::string_view name, const Json& args, Reply reply) {
  const Command* command = commands_.find(name);
  if (command == nullptr) return false;
  if (command->spec.kind == CommandKind::Sync) {
    reply(CommandRegistry::run(*command, args));
    return true;
  }
  // The task holds a pointer into commands_ and a copy of args, so the dispatcher must outlive its
  // queued tasks.
  tasks_.post([command, args, reply = std::move(reply)] { reply(CommandRegistry::run(*command, args)); });
  return true;
}

}  // namespace pelmora::app
