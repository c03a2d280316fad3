#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_table.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::app {

// A command's arguments after the dispatcher checked them against the
// command's table row, so a body reads them without further checks.
class Arguments {
 public:
  // Checks every argument of `spec` in table order; the first failure gives
  // "invalid args `{key}` for command `{name}`: {reason}".
  static Result<Arguments> check(const CommandSpec& spec, const Json& args);

  std::string text(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::uint16_t port(std::string_view key) const;
  // Null when the key is optional and absent.
  Json json(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;

 private:
  explicit Arguments(Json values) : values_(std::move(values)) {}
  const Json& at(std::string_view key) const;

  Json values_;
};

}  // namespace pelmora::app
