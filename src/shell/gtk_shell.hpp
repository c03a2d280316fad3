#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop_shell.hpp"
#include "shell/logic/app_folders.hpp"
#include "shell/logic/bridge.hpp"
#include "shell/logic/embedded_files.hpp"
#include "shell/logic/event_queue.hpp"
#include "shell/logic/page_glue.hpp"
#include "shell/logic/shell_window.hpp"
#include "shell/logic/window_spec.hpp"

namespace pelmora::shell {

class WebWindow;
class Tray;
class Downloads;

// The desktop shell on GTK 3 and WebKitGTK. Everything but the app::Shell
// entry points that say otherwise runs on the main thread.
class GtkShell final : public DesktopShell, public BridgeBackend, public WindowHost, public PageShell {
 public:
  GtkShell(ShellOptions options, InstanceGuard guard, std::vector<std::string> process_arguments, AppFolders folders);
  ~GtkShell() override;

  int run(std::function<bool()> ready) override;
  void close_windows() override;

  // app::Shell
  Status deliver_event(std::string_view name, const Json& payload, app::EventTarget target) override;
  bool wait_for_room(std::chrono::milliseconds limit) override;
  void request_exit(int code) override;
  void post_to_main(std::function<void()> task) override;
  void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool main_window_exists() override;
  void show_main_window() override;
  Status eval_in_main_window(std::string_view script) override;
  Status register_url_scheme() override;
  Status create_tray() override;
  Status register_notification_identity() override;
  void show_tray_menu(const system::TrayMenu& menu) override;
  void handle_deep_link_arguments(const std::vector<std::string>& args) override;

  // PluginHost and BridgeBackend
  const AppFolders& folders() const override { return folders_; }
  TaskPool& tasks() override;
  Status emit_event(std::string_view name, const Json& payload) override;
  // Delivers to one window, when its page is one of the embedded pages.
  // Events wait for the next frame, where each window gets all of its
  // events in one script call.
  void deliver_to(std::string_view label, std::string_view name, const Json& payload) override;
  WindowHost* window_host() override { return this; }
  std::uint64_t next_listener_id() override { return next_listener_id_++; }
  std::optional<std::vector<std::string>> current_deep_link() const override { return current_link_; }
  bool url_scheme_registered() override;
  Status open_external_url(std::string_view url) override;
  std::optional<std::string> user_folder(std::string_view name) override;
  std::string shell_version() const override;
  std::optional<std::uint64_t> page_generation(std::string_view label) override;
  void resolve(std::string_view label, std::uint64_t id, bool ok, const Json& value) override;

  // For windows and plugin commands.
  Bridge& bridge() { return *bridge_; }
  const AssetStore& assets() const { return assets_; }
  WebKitWebContext* web_context() { return context_; }
  WebWindow* web_window(std::string_view label);
  WebWindow* window_for_view(WebKitWebView* view);
  Result<WebWindow*> open_window(const WindowSpec& spec);
  void window_destroyed(const std::string& label);

  // WindowHost
  ShellWindow* find_window(std::string_view label) override;
  std::vector<std::string> window_labels() const override;
  Result<ShellWindow*> create_window(const WindowSpec& spec) override;
  bool tray_host_present() const override;

  // PageShell
  void route_message(const Caller& caller, std::uint64_t page, std::string_view text) override;
  bool is_deep_link(std::string_view url) const override;
  void open_deep_link(const std::string& url) override;
  void deliver_to_all(std::string_view name, const Json& payload) override;
  void page_loaded(const std::string& label) override;
  Result<std::filesystem::path> download_folder() override;

  // Hands the events that wait for the next frame to their windows'
  // outboxes, as far as they have room.
  void route_pending_events();
  // That, then each window that is not busy with a call sends its next one.
  void pump_events();

 private:
  void setup_web_context();
  void queue_event(QueuedEvent event);
  static gboolean on_frame(gpointer self);

  ShellOptions options_;
  InstanceGuard guard_;
  AppFolders folders_;
  AssetStore assets_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<Tray> tray_;
  std::optional<std::vector<std::string>> current_link_;
  std::optional<int> exit_code_;
  EventQueue pending_events_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<Bridge> bridge_;
  std::uint64_t next_listener_id_ = 1;
  bool test_script_ran_ = false;

  friend class WebWindow;
};

}  // namespace pelmora::shell
