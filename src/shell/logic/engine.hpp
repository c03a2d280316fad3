#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

// The seam between the shell and its web engine (WebKitGTK on Linux; the
// tests have an engine of their own). The shell's decisions live on its side
// of it (PageGlue); an engine only carries requests, scripts and messages.
namespace pelmora::shell {

// Where a script put in at document creation runs.
enum class ScriptWorld {
  Page,    // the page's own world
  Bridge,  // the isolated world of the native message handler
};

// An answer to a request of the embedded pages' scheme.
struct ResourceAnswer {
  int status = 200;
  std::string bytes;
  std::string content_type;
  // The content-security policy that goes with an embedded page.
  std::optional<std::string> policy;
};

// What the shell asks of one engine view (one window's web content); main
// thread only.
class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual void navigate(const std::string& url) = 0;
  // A script run at the creation of every top-level document from now on,
  // ahead of the page's own scripts, until it is removed.
  using ScriptId = std::uint64_t;
  virtual ScriptId add_document_script(const std::string& script, ScriptWorld world) = 0;
  virtual void remove_document_script(ScriptId id) = 0;
  // Runs a script in the page's world of the shown document; `done` (when
  // given) is called on the main thread once the engine has run it.
  virtual void run_script(std::string_view script, std::function<void()> done) = 0;
};

// What an engine view reports to the shell; main thread only.
class EngineClient {
 public:
  virtual ~EngineClient() = default;

  enum class Navigation { Allow, Refuse, Download };
  // The view is asked to show `url`: in itself, or in a new window that a
  // link or a script of the page asks for.
  virtual Navigation navigation_requested(std::string_view url, bool new_window, bool user_gesture) = 0;
  // A new document at `url` replaces the one shown.
  virtual void navigation_committed(std::string_view url) = 0;
  virtual void page_loaded() = 0;
  // A text that the bridge world posted to the native handler.
  virtual void message_received(std::string_view text) = 0;
  // A download of this view asks where to go: a path claimed for it, or the
  // error that cancels it.
  virtual Result<std::filesystem::path> download_target(std::string_view url, std::string_view suggested_name) = 0;
  // The download has ended; `error` is empty when it succeeded.
  virtual void download_finished(std::string_view url, const std::filesystem::path& path, std::string error) = 0;
};

}  // namespace pelmora::shell
