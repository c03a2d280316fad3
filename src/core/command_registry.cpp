/*
 * Keeps every command in registration order with a by-name index, and runs one in two steps.
 * `Arguments::check` copies only the declared, well-typed keys of the JSON arguments; the body
 * then reads them through typed accessors that refuse keys or types the schema does not declare.
 * Such a refusal throws `UndeclaredArgument`, which `run` turns into an ordinary error answer.
 * `describe` exports the same schemas for the page.
 */
#include "core/command_registry.hpp"

#include <fmt/format.h>

namespace pelmora {
namespace {

// The value as it appears in an error reason; strings are dumped with their quotes, and objects
// and anything else fall to "map".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    default: return "map";
  }
}

// The reason why `value` does not fit `type`, or nothing when it fits.
std::optional<std::string> misfit(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text:
      if (value.is_string()) return std::nullopt;
      return fmt::format("invalid type: {}, expected a string", describe(value));
    case ArgType::Flag:
      if (value.is_boolean()) return std::nullopt;
      return fmt::format("invalid type: {}, expected a boolean", describe(value));
    // For example, 70000 gives "invalid value: integer `70000`, expected u16", while 80.5 or "80"
    // gives an "invalid type" reason.
    case ArgType::Port:
      if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= 65535)
        return std::nullopt;
      if (value.is_number_integer())
        return fmt::format("invalid value: {}, expected u16", describe(value));
      return fmt::format("invalid type: {}, expected u16", describe(value));
    case ArgType::Any: return std::nullopt;
  }
  return std::nullopt;
}

std::string_view type_name(ArgType type) {
  switch (type) {
    case ArgType::Text: return "text";
    case ArgType::Flag: return "flag";
    case ArgType::Port: return "port";
    case ArgType::Any: return "any";
  }
  return "any";
}

}  // namespace

Result<Arguments> Arguments::check(const CommandSpec& spec, const Json& args) {
  Json values = Json::object();
  for (const auto& arg : spec.args) {
    const Json* value = nullptr;
    // When `args` is not an object, every key counts as absent, so each required key fails.
    if (args.is_object()) {
      auto it = args.find(arg.key);
      if (it != args.end()) value = &*it;
    }
    std::optional<std::string> reason;
    // An optional key that is absent or null is left out of `values`, so its accessor later sees
    // the shared null value.
    if (value == nullptr || (arg.optional && value->is_null())) {
      if (!arg.optional) reason = fmt::format("command {} missing required key {}", spec.name, arg.key);
    } else {
      reason = misfit(*value, arg.type);
      // Keys the schema does not list are never copied, so a body cannot see them.
      if (!reason) values[arg.key] = *value;
    }
    if (reason) return fail(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, *reason));
  }
  return Arguments(spec, std::move(values));
}

const Json& Arguments::at(std::string_view key, ArgType type) const {
  const ArgSpec* declared = nullptr;
  // Without a break, a key declared twice resolves to its last declaration.
  for (const auto& arg : spec_->args)
    if (arg.key == key) declared = &arg;
  // Raw JSON may be read from a key of any type.
  if (declared == nullptr || (type != ArgType::Any && declared->type != type))
    throw UndeclaredArgument(fmt::format("command `{}` reads undeclared argument `{}` as {}", spec_->name, key,
                                         type_name(type)));
  // A function-local static, so the returned reference outlives the call.
  static const Json null_value;
  auto it = values_.find(key);
  return it == values_.end() ? null_value : *it;
}

std::string Arguments::text(std::string_view key) const {
  const Json& value = at(key, ArgType::Text);
  // An optional text that is absent reads as an empty string here; `optional_text` tells the two
  // cases apart.
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool Arguments::flag(std::string_view key) const {
  const Json& value = at(key, ArgType::Flag);
  return value.is_boolean() && value.get<bool>();
}

std::uint16_t Arguments::port(std::string_view key) const {
  const Json& value = at(key, ArgType::Port);
  // The cast keeps the value, because `check` already limited it to 0..65535.
  return value.is_number_integer() ? static_cast<std::uint16_t>(value.get<std::int64_t>()) : 0;
}

Json Arguments::json(std::string_view key) const { return at(key, ArgType::Any); }

std::optional<std::string> Arguments::optional_text(std::string_view key) const {
  const Json& value = at(key, ArgType::Text);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

void CommandRegistry::add(std::string name, CommandKind kind, std::vector<ArgSpec> args, CommandBody body) {
  // The name is checked before anything is stored, so a duplicate leaves the table unchanged.
  if (index_.contains(name)) throw DuplicateCommand(fmt::format("command `{}` is registered twice", name));
  // The index holds a position in the deque; appending to a deque never moves existing entries, so
  // positions and the pointers `find` hands out stay valid.
  index_.emplace(name, commands_.size());
  commands_.push_back(Command{{std::move(name), kind, std::move(args)}, std::move(body)});
}

const Command* CommandRegistry::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

Result<Json> CommandRegistry::run(const Command& command, const Json& args) {
  auto checked = Arguments::check(command.spec, args);
  if (!checked) return std::move(checked).take_error();
  try {
    // Only `UndeclaredArgument` is caught; any other exception from the body reaches the caller.
    return command.body(*checked);
  } catch (const UndeclaredArgument& fault) {
    return fail(fault.what());
  }
}

Json CommandRegistry::describe() const {
  Json table = Json::object();
  for (const auto& command : commands_) {
    Json args = Json::array();
    for (const auto& arg : command.spec.args)
      args.push_back({{"key", arg.key}, {"type", type_name(arg.type)}, {"optional", arg.optional}});
    // Each entry keeps only the kind and the argument list; the body is not described.
    table[command.spec.name] = {{"kind", command.spec.kind == CommandKind::Sync ? "sync" : "async"},
                                {"args", std::move(args)}};
  }
  return table;
}

}  // namespace pelmora
