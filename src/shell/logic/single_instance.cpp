/*
 * Holds what every single-instance backend shares: the one-line JSON form of a hand-off and the
 * guard's ownership of the backend's handles and serving thread. serve replaces any running
 * server; destruction stops the server before the handles go.
 */
#include "shell/logic/single_instance.hpp"

#include "core/json.hpp"

namespace pelmora::shell {

std::string encode_handoff(const Handoff& handoff) {
  Json message = {{"args", handoff.args}, {"cwd", handoff.cwd}};
  // dump(-1) writes no indentation and escapes newlines inside strings, so the appended line feed
  // is the message's only one; replace turns invalid UTF-8 into replacement characters instead of
  // throwing.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Handoff> decode_handoff(std::string_view line) {
  auto message = Json::parse(line, nullptr, false);
  // Parsing with exceptions off yields a discarded value on bad input.
  if (message.is_discarded() || !message.is_object() || !message.contains("args") || !message["args"].is_array())
    return std::nullopt;
  Handoff handoff;
  for (const auto& arg : message["args"]) {
    if (!arg.is_string()) return std::nullopt;
    handoff.args.push_back(arg.get<std::string>());
  }
  // A missing or non-string cwd leaves it empty rather than refusing the hand-off.
  if (message.contains("cwd") && message["cwd"].is_string()) handoff.cwd = message["cwd"].get<std::string>();
  return handoff;
}

// What every backend of the guard shares.
InstanceGuard::InstanceGuard(std::unique_ptr<Handles, Free> handles) : handles_(std::move(handles)) {}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept = default;

InstanceGuard::~InstanceGuard() { stop(); }

void InstanceGuard::stop() { server_.reset(); }

void InstanceGuard::serve(std::function<void(Handoff)> deliver, std::chrono::milliseconds read_limit) {
  // The old server's thread ends first, so two threads never serve the same listener.
  stop();
  server_ = start_server(*handles_, std::move(deliver), read_limit);
}

}  // namespace pelmora::shell
