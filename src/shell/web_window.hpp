#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <map>

#include "core/json.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/logic/burst_ebb.hpp"
#include "shell/logic/engine.hpp"
#include "shell/logic/page_glue.hpp"
#include "shell/logic/page_outbox.hpp"
#include "shell/logic/shell_window.hpp"

namespace pelmora::shell {

// The events of one script call, in bytes (see event_bytes): the first
// calls of a flood, and the most that a page with time to spare gets.
inline constexpr std::size_t kFirstEventBytesPerCall = 128u << 10;
inline constexpr std::size_t kEventBytesPerCall = 512u << 10;
// Deliveries that count as a flood, in bytes.
inline constexpr std::size_t kBurstBytes = 1u << 20;

// One top-level window with its web view, WebKitGTK's side of the engine
// seam: the page's rules are its PageGlue's, the window's notifications and
// the events' delivery to its page are its own.
class WebWindow final : public ShellWindow, public EngineView {
 public:
  WebWindow(GtkShell& shell, const WindowSpec& spec);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const override { return spec_.label; }
  GtkWindow* window() { return window_; }
  WebKitWebView* view() { return view_; }
  PageGlue& glue() { return glue_; }

  const std::string& page_url() const { return glue_.page_url(); }
  bool page_is_local() const { return glue_.page_is_local(); }

  void eval(std::string_view script);
  void eval_in_page(std::string_view script) { glue_.eval_in_page(script); }
  // Events for this window's page wait here until the shell's next frame;
  // `flush_events` hands them over in one script call. Only one such call
  // is on its way to the page at a time: what comes meanwhile goes with the
  // next one, so a busy page gets fewer, larger calls.
  void queue_event(QueuedEvent event);
  void flush_events();
  // How many bytes of events the outbox still takes; no bound for a page
  // that gets no events.
  std::size_t event_room() const;
  // An answer to a request, after the events that came before it as far as
  // they fit in one call, and ahead of the output lines that wait (see
  // PageOutbox).
  void resolve(std::uint64_t id, bool ok, const Json& value);

  // ShellWindow
  void show() override;
  void hide() override;
  void focus() override;
  void maximize() override;
  void unmaximize() override;
  void minimize() override;
  void center() override;
  void request_close() override;
  void start_dragging() override;
  bool maximized() const override { return maximized_; }
  bool minimized() const override { return minimized_; }
  bool focused() const override { return gtk_window_is_active(window_); }
  bool visible() const override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }
  bool decorated() const override { return gtk_window_get_decorated(window_); }
  bool resizable() const override { return gtk_window_get_resizable(window_); }
  std::string title() const override;
  double scale_factor() const override;
  WindowSize inner_size() const override;
  WindowSize outer_size() const override;
  const WindowSpec& spec() const { return spec_; }
  std::uint64_t page_generation() const { return glue_.page_generation(); }

  // EngineView
  void navigate(const std::string& url) override;
  ScriptId add_document_script(const std::string& script, ScriptWorld world) override;
  void remove_document_script(ScriptId id) override;
  void run_script(std::string_view script, std::function<void()> done) override;

 private:
  void notify_self(std::string_view event, Json payload);
  void send_events();
  static void on_events_delivered(GObject* view, GAsyncResult* result, gpointer token);
  static gboolean on_next_batch_due(gpointer token);
  static gboolean on_burst_check(gpointer self);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  void report_drop();

  GdkWindowEdge edge_at(double x, double y, bool* on_edge) const;

  GtkShell& shell_;
  WindowSpec spec_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  PageGlue glue_;
  bool maximized_ = false, minimized_ = false, destroyed_ = false;
  std::map<ScriptId, WebKitUserScript*> scripts_;
  ScriptId next_script_ = 1;
  // The events of one script call are what the page runs in some 100 ms
  // (half a MB of script at most); it runs them in slices, between which it
  // draws, takes input and runs the answers that may go ahead, so only an
  // answer that must follow an event of the call waits for all of it. The
  // page takes the next batch a moment later. The outbox holds a few of the
  // largest batches; what it has no room for waits in the shell's queue.
  PageOutbox outbox_{kEventBytesPerCall, 3 * kEventBytesPerCall, std::chrono::milliseconds(100),
                     kFirstEventBytesPerCall};
  bool events_in_flight_ = false;
  // The call on its way: when it went, and its events' bytes.
  std::chrono::steady_clock::time_point call_sent_{};
  std::size_t call_bytes_ = 0;
  // A flood of events: a MB or more of them, ended by two quiet seconds (a
  // busy page may take a second for one call, which ends no flood).
  BurstEbb burst_{kBurstBytes, std::chrono::seconds(2)};
  guint burst_timer_ = 0;
  // Tells this window from a later one of the same label.
  std::uint64_t serial_ = 0;
  // Tells the event call on its way from one made for an earlier page.
  std::uint64_t call_serial_ = 0;
  int last_width_ = 0, last_height_ = 0, last_x_ = 0, last_y_ = 0;
  // The press that a drag request from the page refers to.
  guint press_button_ = 0;
  double press_x_ = 0, press_y_ = 0;
  guint32 press_time_ = 0;
  bool press_held_ = false;
  // Files dragged over the page, reported when they are dropped.
  Json dragged_paths_ = Json::array();
  bool drop_pending_ = false;
  int drop_x_ = 0, drop_y_ = 0;
};

}  // namespace pelmora::shell
