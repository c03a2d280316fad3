#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include "app/core.hpp"

namespace pelmora::app {

void CommandBodies::bind(std::string_view name, CommandBody body) {
  bodies_.insert_or_assign(std::string(name), std::move(body));
}

const CommandBody* CommandBodies::find(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

std::string Dispatcher::not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

bool Dispatcher::dispatch(std::string_view name, const Json& args, Reply reply) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return false;
  const CommandBody* body = bodies_.find(spec->name);
  if (body == nullptr) return false;

  auto run = [this, spec, body](const Json& request_args) -> Result<Json> {
    auto checked = Arguments::check(*spec, request_args);
    if (!checked) return std::move(checked).take_error();
    return (*body)(core_, *checked);
  };
  if (spec->kind == CommandKind::Sync) {
    reply(run(args));
    return true;
  }
  core_.tasks().post([run, args, reply = std::move(reply)] { reply(run(args)); });
  return true;
}

}  // namespace pelmora::app
