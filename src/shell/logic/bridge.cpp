/*
 * Parses page messages into single requests or batches, checks each one against the caller, routes
 * it to a launcher command or a plugin, and posts its answer back on the main thread. on_message
 * is the entry point: it drops messages from a stale page, then tries the single form and then the
 * batch form. Every answer goes through answer_to, which checks the page generation again before
 * resolving, so a reply meant for a page that was reloaded is dropped. run_batch shares one
 * mutex-guarded collector among a batch's replies and sends the combined array once the last reply
 * arrives.
 */
#include "shell/logic/bridge.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace pelmora::shell {
namespace {

bool well_formed_call(const Json& message) {
  return message.is_object() && message.contains("cmd") && message["cmd"].is_string();
}

BridgeRequest call_of(const Json& message, std::uint64_t id) {
  BridgeRequest request;
  request.id = id;
  request.cmd = message["cmd"].get<std::string>();
  // A missing "args" becomes an empty object; a present one is taken as it is, of any JSON type.
  request.args = message.contains("args") ? message["args"] : Json::object();
  return request;
}

bool has_id(const Json& message) {
  // Only unsigned integers count as ids, so a negative or fractional id makes the message no
  // request.
  return message.is_object() && message.contains("id") && message["id"].is_number_unsigned();
}

std::optional<BridgeRequest> request_of(const Json& message) {
  if (!has_id(message) || !well_formed_call(message)) return std::nullopt;
  return call_of(message, message["id"].get<std::uint64_t>());
}

std::optional<BridgeBatch> batch_of(const Json& message) {
  // A message carrying "cmd" is never a batch.
  if (!has_id(message) || message.contains("cmd") || !message.contains("batch") || !message["batch"].is_array())
    return std::nullopt;
  BridgeBatch batch;
  batch.id = message["id"].get<std::uint64_t>();
  const Json& calls = message["batch"];
  batch.requests.reserve(calls.size());
  for (const Json& call : calls) {
    // One malformed call rejects the whole batch.
    if (!well_formed_call(call)) return std::nullopt;
    // Each request's id is its index, which run_batch uses as its slot in the answer array.
    batch.requests.push_back(call_of(call, batch.requests.size()));
  }
  return batch;
}

}  // namespace

std::optional<BridgeRequest> read_bridge_request(std::string_view text) {
  // Parsing without exceptions turns bad text into a discarded value, which fails the object check
  // and gives nothing.
  return request_of(Json::parse(text, nullptr, false));
}

std::optional<BridgeBatch> read_bridge_batch(std::string_view text) { return batch_of(Json::parse(text, nullptr, false)); }

app::Reply Bridge::answer_to(std::string label, std::uint64_t page, std::uint64_t id) {
  // An answer that arrives after the page was left or reloaded belongs to no
  // one: the new page numbers its requests afresh.
  BridgeBackend& backend = backend_;
  // The lambda holds a reference to the backend, so the backend must outlive every reply that is
  // still pending.
  return [&backend, label = std::move(label), id, page](Result<Json> answer) {
    const bool ok = answer.ok();
    Json value = ok ? std::move(*answer) : Json(answer.error());
    backend.post_to_main([&backend, label, id, page, ok, value = std::move(value)] {
      // The generation is read again on the main thread. A reload since the request changes it,
      // and a closed window gives nothing, so in both cases the answer is dropped.
      if (backend.page_generation(label) == page) backend.resolve(label, id, ok, value);
    });
  };
}

void Bridge::route(const Caller& caller, const BridgeRequest& request, app::Reply reply) {
  if (!is_plugin_command(request.cmd)) {
    // A refused launcher command answers with the check's error, and a name that no command knows
    // answers with the dispatcher's not-found text.
    if (auto allowed = check_program_command(request.cmd, caller); !allowed) return reply(fail(allowed.error()));
    if (!commands_(request.cmd, request.args, reply)) reply(fail(app::Dispatcher::not_found_text(request.cmd)));
    return;
  }
  auto grant = check_plugin_command(request.cmd, caller);
  // A refused plugin call answers with the check's error; an accepted one runs under the grant
  // that the check returned.
  if (!grant) return reply(std::move(grant).take_error());
  plugins_.run(backend_, caller, request.cmd, request.args, *grant, std::move(reply));
}

void Bridge::run_batch(const Caller& caller, std::uint64_t page, BridgeBatch batch) {
  // The answers come from the main thread and from workers, in any order.
  struct Collected {
    std::mutex mutex;
    Json answers;
    std::size_t left;
    app::Reply done;
  };
  auto collected = std::make_shared<Collected>();
  collected->answers = Json::array();
  // Every slot starts as [false, null], so the array has its final size before any reply writes
  // into it by index.
  for (std::size_t i = 0; i < batch.requests.size(); ++i) collected->answers.push_back(Json::array({false, nullptr}));
  collected->left = batch.requests.size();
  collected->done = answer_to(caller.window, page, batch.id);
  // An empty batch is answered at once, since no reply would ever count left down to zero and call
  // done.
  if (batch.requests.empty()) return collected->done(Json::array());
  for (const BridgeRequest& request : batch.requests) {
    route(caller, request, [collected, place = request.id](Result<Json> answer) {
      std::unique_lock<std::mutex> held(collected->mutex);
      const bool ok = answer.ok();
      collected->answers[place] = Json::array({ok, ok ? std::move(*answer) : Json(answer.error())});
      // Only the reply that brings left to zero sends the answers.
      if (--collected->left > 0) return;
      Json answers = std::move(collected->answers);
      // done is called after the lock is released, so posting to the main thread happens outside
      // the collector's mutex.
      held.unlock();
      collected->done(std::move(answers));
    });
  }
}

bool Bridge::on_message(const Caller& caller, std::uint64_t page, std::string_view text) {
  // A page that is gone asks for nothing, as its answer would reach no one.
  if (backend_.page_generation(caller.window) != page) return false;
  const Json message = Json::parse(text, nullptr, false);
  if (auto request = request_of(message)) {
    // The single form is tried first.
    route(caller, *request, answer_to(caller.window, page, request->id));
    return true;
  }
  auto batch = batch_of(message);
  if (!batch) return false;
  run_batch(caller, page, std::move(*batch));
  return true;
}

}  // namespace pelmora::shell
