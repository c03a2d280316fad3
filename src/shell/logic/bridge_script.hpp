#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "shell/logic/event_queue.hpp"

// The scripts that the shell puts into every page, and the calls it makes
// into them. Values enter script only as JSON literals.
namespace pelmora::shell {

// The name of the isolated script world that holds the native message
// handler; the page's own scripts and frames cannot reach it.
inline constexpr std::string_view kBridgeWorld = "pelmora-bridge";
inline constexpr std::string_view kBridgeHandler = "pelmora";
// The document event that carries requests from the page's world to the
// bridge world.
inline constexpr std::string_view kRequestEvent = "__pelmora_request__";

// Defines window.__PELMORA__ in the page's world (top frame only).
std::string page_world_script(std::string_view window_label);

// Forwards request events to the native handler, in the bridge world.
std::string bridge_world_script();

// A JSON literal safe to place in script text.
std::string json_literal(const Json& value);

std::string resolve_call(std::uint64_t id, bool ok, const Json& value);
// The body of an async function that hands several events to the page, in
// order, and ends when the page has run them all: statements after it run
// only then.
std::string dispatch_batch_call(std::span<const QueuedEvent> events);

}  // namespace pelmora::shell
