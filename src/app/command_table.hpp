#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace pelmora::app {

enum class CommandKind {
  Sync,   // answered on the main thread before the dispatcher returns
  Async,  // run as a task on the shared worker pool
};

enum class ArgType {
  Text,
  Flag,
  Port,  // a number in the unsigned 16-bit range
  Any,   // any JSON value
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
};

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  std::vector<ArgSpec> args;
};

// The whole command surface, in one table.
std::span<const CommandSpec> command_table();

const CommandSpec* find_command(std::string_view name);

}  // namespace pelmora::app
