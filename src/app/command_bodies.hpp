#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "app/arguments.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::app {

class Core;

using CommandBody = std::function<Result<Json>(Core& core, const Arguments& args)>;

// The bodies of the built commands, by name. A command of the table without
// a body is answered as not found.
class CommandBodies {
 public:
  void bind(std::string_view name, CommandBody body);
  const CommandBody* find(std::string_view name) const;

 private:
  std::map<std::string, CommandBody, std::less<>> bodies_;
};

// Every layer's bodies.
CommandBodies all_command_bodies();

}  // namespace pelmora::app
