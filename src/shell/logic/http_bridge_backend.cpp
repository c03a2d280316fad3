/*
 * Each HTTP request gets a fresh id and is parked in waiting_ with its callback. Its body, with
 * that id, is then posted to the main thread for the Bridge. The answer returns through resolve,
 * or as a refusal through settle when the bridge does not take the message or the page has
 * changed. settle removes the entry under the lock, so each callback runs at most once, and
 * outside the lock. pages_changed sweeps the parked requests whose page number no longer matches.
 */
#include "shell/logic/http_bridge_backend.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "shell/logic/url.hpp"

namespace pelmora::shell {
namespace {

// "scheme://host[:port]" of an address with an authority.
std::optional<std::string> origin_of(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->has_authority) return std::nullopt;
  std::string origin = parsed->scheme + "://" + parsed->host;
  if (parsed->port) origin += fmt::format(":{}", *parsed->port);
  return origin;
}

HttpPageAnswer refusal(int status, std::string text) { return {status, Json{{"error", std::move(text)}}}; }

HttpPageAnswer stale(std::string_view label) {
  return refusal(409, fmt::format("the page of window {} is no longer shown", label));
}

}  // namespace

HttpBridgeBackend::HttpBridgeBackend(std::string origin, LauncherCommands commands, PluginTable plugins)
    : origin_(std::move(origin)), bridge_(*this, std::move(commands), std::move(plugins)) {}

Caller HttpBridgeBackend::caller_of(const HttpPageRequest& request, const std::optional<Page>& page) const {
  // Who asks is the window's page as the shell knows it, unless the browser
  // says that another page sent the request.
  Caller caller{request.window, page ? page->url : std::string(), false};
  // Nothing when the window is unknown or its URL has no authority.
  const auto shown = origin_of(caller.page_url);
  if (request.origin && *request.origin != shown) caller.page_url = *request.origin + "/";
  caller.local = shown == origin_ && (!request.origin || *request.origin == origin_);
  return caller;
}

void HttpBridgeBackend::receive(HttpPageRequest request, std::function<void(HttpPageAnswer)> done) {
  // The backend assigns ids itself, so a body that brings one is refused.
  if (!request.body.is_object() || request.body.contains("id"))
    return done(refusal(400, "not a request of the page protocol"));
  const auto page = page_of(request.window);
  const Caller caller = caller_of(request, page);
  // An unknown window without a page number in the request gets 0.
  const std::uint64_t number = request.page.value_or(page ? page->generation : 0);
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> held(mutex_);
    // Ids start at 1 and are unique for the backend's life.
    id = ++next_id_;
    waiting_.emplace(id, Waiting{caller.window, number, std::move(done)});
  }
  request.body["id"] = id;
  post_to_main([this, caller, number, id, text = request.body.dump()] {
    // When on_message returns true, the request stays parked until its answer comes.
    if (bridge_.on_message(caller, number, text)) return;
    // A window that is gone reads as nullopt, which never equals the number, so it too gets the
    // stale answer.
    if (page_generation(caller.window) != number) return settle(id, stale(caller.window));
    settle(id, refusal(400, "not a request of the page protocol"));
  });
}

void HttpBridgeBackend::pages_changed() {
  struct Asking {
    std::uint64_t id;
    std::string label;
    std::uint64_t page;
  };
  std::vector<Asking> asking;
  {
    std::lock_guard<std::mutex> held(mutex_);
    // Copied out because settle takes mutex_ again.
    for (const auto& [id, waiting] : waiting_) asking.push_back({id, waiting.label, waiting.page});
  }
  // The windows' pages are read outside the lock: page_of takes the shell's.
  for (const auto& request : asking)
    if (page_generation(request.label) != request.page) settle(request.id, stale(request.label));
}

std::optional<std::uint64_t> HttpBridgeBackend::page_generation(std::string_view label) {
  auto page = page_of(label);
  if (!page) return std::nullopt;
  return page->generation;
}

void HttpBridgeBackend::resolve(std::string_view, std::uint64_t id, bool ok, const Json& value) {
  // Both outcomes are status 200; only the key differs.
  settle(id, {200, ok ? Json{{"ok", value}} : Json{{"error", value}}});
}

void HttpBridgeBackend::settle(std::uint64_t id, HttpPageAnswer answer) {
  std::function<void(HttpPageAnswer)> done;
  {
    std::lock_guard<std::mutex> held(mutex_);
    auto it = waiting_.find(id);
    // Already settled: a late resolve after a stale refusal does nothing.
    if (it == waiting_.end()) return;
    done = std::move(it->second.done);
    waiting_.erase(it);
  }
  // Called outside the lock, so the callback may call back into the backend.
  done(std::move(answer));
}

}  // namespace pelmora::shell
