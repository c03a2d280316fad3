#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "shell/logic/bridge.hpp"

// The bridge for pages that reach the shell over HTTP instead of through a
// web engine's message handler (the test host shows the page in a browser).
// The server reads each request; this backend turns it into a message of the
// page protocol from the window it names and the origin the browser gives,
// routes it through the shell's own Bridge (its access check and its guard
// against answers to pages that are gone) and hands the answer back for the
// server to send.
namespace pelmora::shell {

// A page's request as the HTTP server read it.
struct HttpPageRequest {
  // The window whose page asks; "main" when the request names none.
  std::string window = "main";
  // The request's Origin header, when it has one: the browser's word for
  // the page that sends it. Without one the window's own page asks.
  std::optional<std::string> origin;
  // The document number the page was served with; without one, the
  // document the window shows now.
  std::optional<std::uint64_t> page;
  // {"cmd": ..., "args": {...}} or {"batch": [...]}: a message of the page
  // protocol without its id.
  Json body;
};

// What goes back: {"ok": value} or {"error": text} (status 200), or a
// refusal of the request itself: 400 for a body that is not a request, 409
// for a page that the window no longer shows.
struct HttpPageAnswer {
  int status = 200;
  Json body;
};

class HttpBridgeBackend : public BridgeBackend {
 public:
  // `origin` serves the embedded pages here ("http://127.0.0.1:<port>"): a
  // page of that origin counts as one of them.
  HttpBridgeBackend(std::string origin, LauncherCommands commands, PluginTable plugins);

  // What the shell knows of a window's page; nothing when there is no such
  // window. Any thread.
  struct Page {
    std::string url;
    std::uint64_t generation = 0;  // the documents the window has shown
  };
  virtual std::optional<Page> page_of(std::string_view label) = 0;

  // Hands `request` to the bridge on the main thread. `done` is called once,
  // from any thread, with the answer.
  void receive(HttpPageRequest request, std::function<void(HttpPageAnswer)> done);
  // Refuses the requests that wait for pages no longer shown: the bridge
  // drops their answers. Call once a window's page has changed or the
  // window has gone.
  void pages_changed();

  const std::string& origin() const { return origin_; }

  // BridgeBackend
  std::optional<std::uint64_t> page_generation(std::string_view label) final;
  void resolve(std::string_view label, std::uint64_t id, bool ok, const Json& value) final;

 private:
  struct Waiting {
    std::string label;
    std::uint64_t page;
    std::function<void(HttpPageAnswer)> done;
  };
  Caller caller_of(const HttpPageRequest& request, const std::optional<Page>& page) const;
  // Ends request `id` with `answer`, unless it has ended already.
  void settle(std::uint64_t id, HttpPageAnswer answer);

  std::string origin_;
  Bridge bridge_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Waiting> waiting_;
};

}  // namespace pelmora::shell
