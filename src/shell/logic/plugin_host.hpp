#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/task_pool.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/app_folders.hpp"

// The plugin commands that a page calls through the bridge, as every
// desktop backend serves them. Handlers of the backend-neutral plugins live
// beside this file (`<plugin>_plugin.cpp`); those that need the windowing
// system live with the backend (`<plugin>_plugin.<backend>.cpp`).
namespace pelmora::shell {

class WindowHost;

// What the plugins need of the desktop backend; main thread only.
class PluginHost {
 public:
  virtual ~PluginHost() = default;

  virtual const AppFolders& folders() const = 0;
  // The shared worker pool, for plugins whose work blocks (HTTP).
  virtual TaskPool& tasks() = 0;
  // Emits an event from the page to everyone, as the native side does.
  virtual Status emit_event(std::string_view name, const Json& payload) = 0;
  // Delivers an event to one window's page.
  virtual void deliver_to(std::string_view label, std::string_view name, const Json& payload) = 0;
  virtual std::uint64_t next_listener_id() = 0;
  virtual std::optional<std::vector<std::string>> current_deep_link() const = 0;
  virtual bool url_scheme_registered() = 0;
  virtual Status register_url_scheme() = 0;
  virtual void request_exit(int code) = 0;
  // Hands an address to the desktop's handler for its scheme.
  virtual Status open_external_url(std::string_view url) = 0;
  // The user's folder of a base-directory name of the path plugin
  // ("Download", "Picture", ...), when the desktop knows one.
  virtual std::optional<std::string> user_folder(std::string_view name) = 0;
  // The backend and its web view, as "plugin:app|shell_version" answers.
  virtual std::string shell_version() const = 0;
  // The shell's windows; none in a shell without windows.
  virtual WindowHost* window_host() { return nullptr; }
};

// One plugin command call. `reply` is called once, from any thread; a
// handler that answers later moves it away.
struct PluginCall {
  PluginHost& host;
  const Caller& caller;
  const std::string& key;
  const Json& args;
  const Grant& grant;
  app::Reply reply;

  void ok(Json value = nullptr) { reply(std::move(value)); }
  void error(std::string text) { reply(fail(std::move(text))); }
};

using PluginHandler = std::function<void(PluginCall&)>;

// The handlers of one shell, by command key ("plugin:<plugin>|<command>").
class PluginTable {
 public:
  void add(std::string key, PluginHandler handler) { handlers_[std::move(key)] = std::move(handler); }
  const PluginHandler* find(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Runs the handler of a command that the grant table allowed. Answers
  // "Command {} not found" for a key that no plugin serves, and an
  // "invalid args" text for an argument of the wrong type deep inside.
  void run(PluginHost& host, const Caller& caller, const std::string& key, const Json& args, const Grant& grant,
           app::Reply reply) const;

 private:
  std::map<std::string, PluginHandler, std::less<>> handlers_;
};

// The backend-neutral plugins: app (but its shell version), event, path,
// fs, http, opener, deep-link and process.
void add_app_plugin(PluginTable& table);
void add_event_plugin(PluginTable& table);
void add_path_plugin(PluginTable& table);
void add_fs_plugin(PluginTable& table);
void add_http_plugin(PluginTable& table);
void add_opener_plugin(PluginTable& table);
void add_deep_link_plugin(PluginTable& table);
void add_process_plugin(PluginTable& table);
void add_neutral_plugins(PluginTable& table);
// The window and webview plugins, over the shell's window host.
void add_window_plugin(PluginTable& table);
void add_webview_plugin(PluginTable& table);

}  // namespace pelmora::shell
