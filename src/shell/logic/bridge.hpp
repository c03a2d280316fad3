#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "core/json.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/plugin_host.hpp"

// The page bridge's routing, the same for every desktop backend: a request
// from a page is checked, routed to a launcher command or a plugin under the
// grant table, and its answer goes back to the page that asked, if that page
// is still shown. The backend only carries the texts (see BRIDGE.md).
namespace pelmora::shell {

// One request of the page protocol: {"id": n, "cmd": "...", "args": {...}}.
struct BridgeRequest {
  std::uint64_t id = 0;
  std::string cmd;
  Json args;
};

// Nothing for a text that is not such a request; "args" defaults to {}.
std::optional<BridgeRequest> read_bridge_request(std::string_view text);

// Many requests in one message: {"id": n, "batch": [{"cmd": "...", "args":
// {...}}, ...]}. Each is checked and run as if it came alone; the batch is
// answered once, when every request has its answer, with an array of
// [ok, value] pairs in the order of the requests.
struct BridgeBatch {
  std::uint64_t id = 0;
  std::vector<BridgeRequest> requests;  // their ids are their places
};

// Nothing for a text that is not such a batch, or that holds one request
// that is not well formed.
std::optional<BridgeBatch> read_bridge_batch(std::string_view text);

// What the bridge needs of the backend beyond the plugins' needs.
class BridgeBackend : public PluginHost {
 public:
  virtual void post_to_main(std::function<void()> task) = 0;
  // The count of documents that window `label` has shown, nothing when it
  // no longer exists.
  virtual std::optional<std::uint64_t> page_generation(std::string_view label) = 0;
  // Hands an answer to the page of window `label`; main thread.
  virtual void resolve(std::string_view label, std::uint64_t id, bool ok, const Json& value) = 0;
};

// Runs a launcher command; false when no command has the name.
using LauncherCommands = std::function<bool(std::string_view name, const Json& args, app::Reply reply)>;

class Bridge {
 public:
  Bridge(BridgeBackend& backend, LauncherCommands commands, PluginTable plugins)
      : backend_(backend), commands_(std::move(commands)), plugins_(std::move(plugins)) {}

  // A message from the page that window `caller.window` showed as its
  // document number `page`; main thread. Texts that are not requests, and
  // messages of a document that the window no longer shows, are dropped
  // unanswered: false then.
  bool on_message(const Caller& caller, std::uint64_t page, std::string_view text);

  const PluginTable& plugins() const { return plugins_; }

 private:
  // Answers request `id` of document `page` of window `label`, on the main
  // thread, if that document is still shown.
  app::Reply answer_to(std::string label, std::uint64_t page, std::uint64_t id);
  // The one place where a request is checked against the caller and sent to
  // a launcher command or a plugin.
  void route(const Caller& caller, const BridgeRequest& request, app::Reply reply);
  void run_batch(const Caller& caller, std::uint64_t page, BridgeBatch batch);

  BridgeBackend& backend_;
  LauncherCommands commands_;
  PluginTable plugins_;
};

}  // namespace pelmora::shell
