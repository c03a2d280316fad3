/*
 * Checks a command's JSON arguments against its spec and keeps the accepted values in one object,
 * which the typed getters read back. check walks the spec's arguments in order and stops at the
 * first misfit. Only keys that passed are stored, so for an optional argument that was absent the
 * getters answer an empty, false, zero or null value.
 */
#include "app/arguments.hpp"

#include <fmt/format.h>

namespace pelmora::app {
namespace {

// Wording of a value for error texts: strings appear as quoted JSON, as in string "x", and
// integers show their digits, as in integer `70000`.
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
    // Port accepts the integers 0..65535 only. 70000 gives "invalid value", while 80.0 or "80"
    // gives "invalid type".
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

}  // namespace

Result<Arguments> Arguments::check(const CommandSpec& spec, const Json& args) {
  Json values = Json::object();
  for (const auto& arg : spec.args) {
    const std::string key(arg.key);
    const Json* value = nullptr;
    // An args that is not an object, null included, makes every key count as absent. Keys in args
    // that the spec does not name are ignored.
    if (args.is_object()) {
      auto it = args.find(key);
      if (it != args.end()) value = &*it;
    }
    std::optional<std::string> reason;
    // An optional argument that is absent or null is not stored. A required one that is null goes
    // on to misfit and fails there as a type error, unless its type is Any.
    if (value == nullptr || (arg.optional && value->is_null())) {
      if (!arg.optional) reason = fmt::format("command {} missing required key {}", spec.name, key);
    } else {
      reason = misfit(*value, arg.type);
      if (!reason) values[key] = *value;
    }
    // Example: "invalid args `port` for command `x`: invalid value: integer `70000`, expected
    // u16".
    if (reason) return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, spec.name, *reason));
  }
  return Arguments(std::move(values));
}

const Json& Arguments::at(std::string_view key) const {
  // One shared null stands in for every missing key, so the getters need no separate branch for
  // absence.
  static const Json null_value;
  auto it = values_.find(std::string(key));
  return it == values_.end() ? null_value : *it;
}

std::string Arguments::text(std::string_view key) const {
  const Json& value = at(key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool Arguments::flag(std::string_view key) const {
  const Json& value = at(key);
  return value.is_boolean() && value.get<bool>();
}

std::uint16_t Arguments::port(std::string_view key) const {
  const Json& value = at(key);
  // The cast cannot truncate, because check admitted only 0..65535.
  return value.is_number_integer() ? static_cast<std::uint16_t>(value.get<std::int64_t>()) : 0;
}

Json Arguments::json(std::string_view key) const { return at(key); }

std::optional<std::string> Arguments::optional_text(std::string_view key) const {
  const Json& value = at(key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace pelmora::app
