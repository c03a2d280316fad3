/*
 * Names the log events and sends their {"message": ...} payloads, refusing text that is not valid
 * UTF-8 before it reaches the event sink.
 */
#include "tunnels/log_events.hpp"

#include "core/utf8.hpp"

namespace pelmora::tunnels {

Json to_json(const LogMessage& log) { return Json{{"message", log.message}}; }

// For id "a1" the event is "frpc-log-a1".
std::string tunnel_log_event(std::string_view id) { return "frpc-log-" + std::string(id); }

Status emit_message(EventSink& events, std::string_view event, std::string_view text) {
  if (!utf8::is_valid(text)) return fail("log message is not valid UTF-8");
  return events.emit(event, to_json(LogMessage{std::string(text)}), EventTarget::Everyone);
}

}  // namespace pelmora::tunnels
