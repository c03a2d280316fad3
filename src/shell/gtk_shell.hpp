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
#include "shell/logic/embedded_files.hpp"
#include "shell/logic/bridge.hpp"
#include "shell/logic/event_queue.hpp"

namespace pelmora::shell {

class WebWindow;
class Tray;
class Downloads;

struct WindowSpec {
  std::string label;
  std::string url;  // an application path ("index.html") or an absolute address
  std::string title;
  int width = 800, height = 600, min_width = 0, min_height = 0;
  bool center = false, decorations = true, resizable = true, focus = true, visible = true;
  bool maximized = false, always_on_top = false, skip_taskbar = false;
  // Dropped files are reported to the page.
  bool drag_drop = true;
  // The page decides what a close request does (window "main").
  bool page_handles_close = false;
  // Only the embedded pages may load; other links go to the system browser.
  bool embedded_only = false;
};

// The desktop shell on GTK 3 and WebKitGTK. Everything but the app::Shell
// entry points that say otherwise runs on the main thread.
class GtkShell final : public DesktopShell, public BridgeBackend {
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
  // Whether a window hidden to the tray can be shown again from it.
  bool tray_host_present() const;
  void handle_deep_link_arguments(const std::vector<std::string>& args) override;

  // PluginHost and BridgeBackend
  const AppFolders& folders() const override { return folders_; }
  TaskPool& tasks() override;
  Status emit_event(std::string_view name, const Json& payload) override;
  // Delivers to one window, when its page is one of the embedded pages.
  // Events wait for the next frame, where each window gets all of its
  // events in one script call.
  void deliver_to(std::string_view label, std::string_view name, const Json& payload) override;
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
  WebWindow* find_window(std::string_view label);
  WebWindow* window_for_view(WebKitWebView* view);
  std::vector<std::string> window_labels() const;
  Result<WebWindow*> create_window(const WindowSpec& spec);
  void window_destroyed(const std::string& label);
  void deliver_to_all(std::string_view name, const Json& payload);
  // Hands the events that wait for the next frame to their windows'
  // outboxes, as far as they have room.
  void route_pending_events();
  // That, then each window that is not busy with a call sends its next one.
  void pump_events();
  // A link of the deep-link scheme that reached the launcher.
  void open_deep_link(const std::string& url);
  bool is_deep_link(std::string_view url) const;

 private:
  void setup_web_context();
  void page_loaded(WebWindow& window);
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
