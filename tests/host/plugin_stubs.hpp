#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "fake_service.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/app_folders.hpp"
#include "shell/logic/http_bridge_backend.hpp"
#include "shell/logic/plugin_host.hpp"

namespace pelmora::test_host {

// The shell of the test host: its windows and the plugins behind the shell's
// own bridge, which routes every request of the page (see
// HttpBridgeBackend). Windows are a registry of labels (creating one,
// closing it, asking about it by label), each with the address of its page
// and the count of its documents; only window "main" shows a page, the one
// the host serves. The file, path, app and event plugins are the
// launcher's own, on the application's folders, which the host keeps in a
// temporary place; HTTP through the plugin reaches only the host's own
// address and answers from its fixtures; the opener, notifications and
// dialogs only answer (the host prints every call).
class PluginStubs {
 public:
  using Broadcast = std::function<void(const std::string& event, const Json& payload)>;

  struct Settings {
    shell::AppFolders folders;
    std::string base_url;  // the host's own address, without a trailing "/"
    std::optional<std::string> start_link;
    shell::LauncherCommands commands;
    std::function<void(std::function<void()>)> post_to_main;
    // A native event, as the core emits it.
    std::function<Status(std::string_view name, const Json& payload)> emit;
  };

  PluginStubs(Settings settings, const FakeService& service, Broadcast broadcast, std::function<void(int)> exit);
  ~PluginStubs();

  // A request of a page, through the bridge; `done` gets its answer once.
  void receive(shell::HttpPageRequest request, std::function<void(shell::HttpPageAnswer)> done);
  // Window `label` shows a new document (its page was loaded again);
  // answers the document's number.
  std::uint64_t new_document(const std::string& label);
  // The number of the document that window `label` shows; 0 for none.
  std::uint64_t document_of(const std::string& label) const;

  // Test controls.
  // What the next dialogs of a kind ("open", "save", "ask", "confirm")
  // answer; without one, choosers answer null and questions false.
  void set_dialog_answer(const std::string& kind, Json answer);
  // A window's page moved (as the shell reports every load).
  Status navigate(const std::string& label, const std::string& url);
  // The user closed a window with its own frame (main's close asks the page).
  Status close_by_user(const std::string& label);
  Json state() const;

 private:
  struct Window {
    std::string url;
    bool maximized = false;
    bool minimized = false;
    bool visible = true;
    bool focused = false;
    bool decorated = false;
    bool resizable = true;
    std::string title;
    std::uint64_t documents = 1;
  };

  Result<Json> window_command(const std::string& op, const Json& args);
  Result<Json> create_window(const Json& options);
  class Host;
  shell::PluginTable plugin_table();
  Result<Json> http_fetch(const Json& args);
  Json window_labels() const;
  void close_window(const std::string& label);

  Settings settings_;
  const FakeService& service_;
  Broadcast broadcast_;
  std::function<void(int)> exit_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Window>> windows_;
  std::map<std::string, Json> dialog_answers_;
  std::unique_ptr<Host> host_;
};

}  // namespace pelmora::test_host
