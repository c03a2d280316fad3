#pragma once

#include <string>
#include <string_view>

#include "core/event_sink.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace pelmora::tunnels {

// The payload of the events "log" and "frpc-log-<id>".
struct LogMessage {
  std::string message;
};

Json to_json(const LogMessage& log);

// The name of the event that carries the output lines of tunnel `id`.
std::string tunnel_log_event(std::string_view id);

// The one native routine that sends "log" and "frpc-log-<id>": wraps `text`
// as {"message": text} and emits it to every window and listener. Hands
// back the refusal of a name outside the event alphabet or of a text that
// is not valid UTF-8.
Status emit_message(EventSink& events, std::string_view event, std::string_view text);

}  // namespace pelmora::tunnels
