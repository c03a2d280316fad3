#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora {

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
  std::string key;
  ArgType type;
  bool optional = false;
};

// The schema pieces that a registration lists, in the order the dispatcher
// checks them.
namespace arg {
inline ArgSpec text(std::string key) { return {std::move(key), ArgType::Text}; }
inline ArgSpec optional_text(std::string key) { return {std::move(key), ArgType::Text, true}; }
inline ArgSpec flag(std::string key) { return {std::move(key), ArgType::Flag}; }
inline ArgSpec port(std::string key) { return {std::move(key), ArgType::Port}; }
inline ArgSpec any(std::string key) { return {std::move(key), ArgType::Any}; }
inline ArgSpec optional_any(std::string key) { return {std::move(key), ArgType::Any, true}; }
}  // namespace arg

struct CommandSpec {
  std::string name;
  CommandKind kind;
  std::vector<ArgSpec> args;
};

// A body read an argument that its command's schema does not declare, or
// read it as another type: a fault of the body, answered as an error.
class UndeclaredArgument : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A command's arguments after they were checked against the command's
// schema, so a body reads them without further checks. Reading a key that
// the schema does not declare, or as a type it does not declare, throws
// UndeclaredArgument.
class Arguments {
 public:
  // Checks every argument of `spec` in schema order; the first failure
  // gives "invalid args `{key}` for command `{name}`: {reason}". `spec`
  // must outlive the answer.
  static Result<Arguments> check(const CommandSpec& spec, const Json& args);

  std::string text(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::uint16_t port(std::string_view key) const;
  // Null when the key is optional and absent.
  Json json(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;

 private:
  Arguments(const CommandSpec& spec, Json values) : spec_(&spec), values_(std::move(values)) {}
  const Json& at(std::string_view key, ArgType type) const;

  const CommandSpec* spec_;
  Json values_;
};

using CommandBody = std::function<Result<Json>(const Arguments& args)>;

struct Command {
  CommandSpec spec;
  CommandBody body;
};

// A name registered twice: a fault of the registrations, thrown while the
// table is built, so that the launcher does not start with one of the two
// bodies silently lost.
class DuplicateCommand : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Every command of the launcher: each area registers a command's name,
// kind, argument schema and body together.
class CommandRegistry {
 public:
  // Throws DuplicateCommand for a name registered before; the first
  // registration stays.
  void add(std::string name, CommandKind kind, std::vector<ArgSpec> args, CommandBody body);

  const Command* find(std::string_view name) const;
  // In the order of registration; entries stay where they are.
  const std::deque<Command>& commands() const { return commands_; }

  // Checks the arguments, then runs the body; a body that reads an
  // undeclared argument answers an error.
  static Result<Json> run(const Command& command, const Json& args);

  // The table as the page's simulator mirrors it:
  // {name: {"kind": "sync"|"async", "args": [{"key", "type", "optional"}]}}.
  Json describe() const;

 private:
  std::deque<Command> commands_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// The answers of the bodies that the registrations share.

// A value the JSON answer can hold, or the error as it is.
template <class T>
Result<Json> as_json(Result<T> result) {
  if (!result) return std::move(result).take_error();
  return Json(std::move(result).value());
}

// null once `status` succeeded, or its error.
inline Result<Json> as_null(Status status) {
  if (!status) return std::move(status).take_error();
  return Json(nullptr);
}

}  // namespace pelmora
