/*
 * Wraps one GTK top-level window around a WebKit view. It turns GTK and WebKit signals into calls
 * on `glue_` (navigation, bridge messages, loads) or into window events for the page through the
 * shell. Events and answers bound for the page collect in `outbox_`, and send_events delivers them
 * one call at a time; each finished call schedules the next after a short gap. Async callbacks
 * carry the window's label, its serial and the call serial, and look the window up through the
 * shell again, so a late callback after the window closed or the page changed does nothing.
 */
#include "shell/web_window.hpp"

#include <limits>
#include <memory>

#include <fmt/format.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "shell/logic/bridge_script.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/window_frame.hpp"

namespace pelmora::shell {
namespace {

// Width in pixels of the band along the view's edges where an undecorated window can be resized.
constexpr int kResizeBorder = 6;

// Numbers windows from 1 in creation order, so a later window that reuses a label does not match
// tokens made for an earlier one.
std::uint64_t next_window_serial() {
  static std::uint64_t serial = 0;
  return ++serial;
}

// Built on first use and then shared by every window.
GdkPixbuf* default_icon() {
  static GdkPixbuf* icon = [] {
    auto pixels = manifest::default_icon_rgba();
    return gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 24, 24, 24 * 4, nullptr, nullptr);
  }();
  return icon;
}

}  // namespace

WebWindow::WebWindow(GtkShell& shell, const WindowSpec& spec)
    : shell_(shell),
      spec_(spec),
      // Events queued for the page that was left belong to no one.
      // The call on its way to it is not waited for.
      glue_(shell, spec,
            [this] {
              outbox_.clear();
              events_in_flight_ = false;
              // Raising the call serial makes the token of the call still on its way stale, so
              // on_events_delivered ignores that call when it finishes.
              ++call_serial_;
            }),
      serial_(next_window_serial()) {
  // The content manager is made before the view, and the bridge handler is registered in the
  // bridge world, so only scripts running in that world can post to it.
  content_ = webkit_user_content_manager_new();
  const std::string world(kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, std::string(kBridgeHandler).c_str(),
                                                                       world.c_str());
  g_signal_connect(content_, ("script-message-received::" + std::string(kBridgeHandler)).c_str(),
                   G_CALLBACK(on_script_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The view gets no developer tools, no script-opened windows, no file-URL access to other
  // origins and no swipe navigation.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec_.title.c_str());
  gtk_window_set_default_size(window_, spec_.width, spec_.height);
  // Minimum size hints are set only when at least one minimum is positive; the other one then
  // stays 0.
  if (spec_.min_width > 0 || spec_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec_.min_width;
    hints.min_height = spec_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window_, spec_.decorations);
  gtk_window_set_resizable(window_, spec_.resizable);
  gtk_window_set_keep_above(window_, spec_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, spec_.skip_taskbar);
  gtk_window_set_position(window_, spec_.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_icon(window_, default_icon());
  gtk_window_set_role(window_, spec_.label.c_str());
  if (spec_.maximized) gtk_window_maximize(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // The view must report motion and button events for edge resizing and for start_dragging.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  // Releasing the button clears `press_held_`, so start_dragging after the release does nothing.
  g_signal_connect(view_, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) -> gboolean {
                     static_cast<WebWindow*>(self)->press_held_ = false;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);

  // The glue starts only after every signal is connected, and before the window is shown.
  glue_.start(*this);
  gtk_widget_show(GTK_WIDGET(view_));
  if (spec_.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    if (spec_.focus) gtk_window_present(window_);
  }
}

WebWindow::~WebWindow() {
  // Also reached from the window's own "destroy" signal, while the widgets
  // still exist.
  g_signal_handlers_disconnect_by_data(window_, this);
  // Disconnecting first keeps destroying the widget below from calling on_destroy, which would ask
  // the shell to delete this object again. If on_destroy came first, `destroyed_` is already set
  // and the widget is not destroyed twice.
  g_signal_handlers_disconnect_by_data(view_, this);
  if (!destroyed_) {
    destroyed_ = true;
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  // The burst timer holds `this`, so it must not fire after the window is gone.
  if (burst_timer_ != 0) g_source_remove(burst_timer_);
  // Each script still holds the reference taken in add_document_script.
  for (auto& [id, script] : scripts_) webkit_user_script_unref(script);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
}

void WebWindow::eval(std::string_view script) { run_script(script, {}); }

void WebWindow::navigate(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

// Scripts run at document start in the top frame only, either in the bridge world or in the page's
// own world. Their ids rise from `next_script_` and serve as the key for removing them later.
EngineView::ScriptId WebWindow::add_document_script(const std::string& script, ScriptWorld world) {
  WebKitUserScript* added = world == ScriptWorld::Bridge
                                ? webkit_user_script_new_for_world(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                   std::string(kBridgeWorld).c_str(), nullptr, nullptr)
                                : webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, added);
  const ScriptId id = next_script_++;
  scripts_.emplace(id, added);
  return id;
}

void WebWindow::remove_document_script(ScriptId id) {
  auto it = scripts_.find(id);
  // An unknown id, or one removed already, is ignored.
  if (it == scripts_.end()) return;
  webkit_user_content_manager_remove_script(content_, it->second);
  webkit_user_script_unref(it->second);
  scripts_.erase(it);
}

namespace {
struct ScriptDone {
  std::function<void()> done;
};
}  // namespace

void WebWindow::run_script(std::string_view script, std::function<void()> done) {
  // Without `done`, no callback is set and the result is dropped.
  if (!done)
    return webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
  webkit_web_view_evaluate_javascript(
      view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        // The callback owns the ScriptDone and frees it on return. `done` runs whether or not the
        // script succeeded.
        std::unique_ptr<ScriptDone> token(static_cast<ScriptDone*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        token->done();
      },
      new ScriptDone{std::move(done)});
}

void WebWindow::queue_event(QueuedEvent event) {
  // Events for a page that is not local are dropped.
  if (page_is_local()) outbox_.push_event(std::move(event));
}

void WebWindow::flush_events() {
  // While a call is in flight, its completion sends the rest, so nothing is sent here.
  if (!events_in_flight_) send_events();
}

std::size_t WebWindow::event_room() const {
  // A non-local page reports unlimited room, because queue_event drops its events anyway.
  return page_is_local() ? outbox_.room() : std::numeric_limits<std::size_t>::max();
}

namespace {
// Pause in milliseconds between two event batches when no answers are waiting.
constexpr guint kBatchGapMs = 4;

// Gives the C library's free memory back to the system. In a flood the
// lines and batches pass through its heaps faster than it returns them:
// given back each second while the flood goes on and once after it, the
// launcher ends some 10 MB smaller (at 20,000 lines a second; a trim takes
// well under a millisecond).
void release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

// Identifies the window and the call a delivery belongs to, without keeping a pointer to the
// window.
struct DeliveryToken {
  GtkShell* shell;
  std::string label;
  std::uint64_t serial;
  std::uint64_t call;
};
}  // namespace

void WebWindow::send_events() {
  if (outbox_.empty()) return;
  // If the page is no longer local, everything waiting is dropped.
  if (!page_is_local()) {
    outbox_.clear();
    return;
  }
  // One call takes out as much as the outbox gives it, and it is the only one in flight until
  // on_events_delivered.
  const PageOutbox::Call call = outbox_.take_call();
  const std::string& script = call.script;
  call_sent_ = BurstEbb::Clock::now();
  call_bytes_ = call.bytes;
  burst_.delivered(call.bytes, call_sent_);
  // One check timer at a time: it is made only while a burst is pending and none is running.
  if (burst_.pending() && burst_timer_ == 0) burst_timer_ = g_timeout_add(1000, &WebWindow::on_burst_check, this);
  events_in_flight_ = true;
  // The call ends when the page has run its last event (the page runs a
  // batch in slices, see page_world.js).
  webkit_web_view_call_async_javascript_function(view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                                 nullptr, nullptr, nullptr, &WebWindow::on_events_delivered,
                                                 new DeliveryToken{&shell_, spec_.label, serial_, call_serial_});
}

void WebWindow::on_events_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<DeliveryToken> token(static_cast<DeliveryToken*>(data));
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  WebWindow* window = token->shell->web_window(token->label);
  // The callback stops if the window closed, if a new window has this label (different serial), or
  // if the page changed since the call left (different call serial).
  if (window == nullptr || window->serial_ != token->serial || window->call_serial_ != token->call) return;
  window->outbox_.call_done();
  // Tells the outbox how many bytes the call carried and how long it took.
  window->outbox_.call_took(window->call_bytes_, std::chrono::steady_clock::now() - window->call_sent_);
  // This call made room: the events that waited for it come in.
  token->shell->pump_events();
  if (window->outbox_.empty()) {
    window->events_in_flight_ = false;
    return;
  }
  // A page that is behind gets the rest a moment later, not at once: between
  // two batches it gets to draw and to answer its input. Answers to its
  // requests do not wait for that.
  const guint gap = window->outbox_.has_answers() ? 0 : kBatchGapMs;
  // Ownership of the token passes to the timeout. Its destroy function frees the token after
  // on_next_batch_due returns, or if the source is removed. `events_in_flight_` stays true during
  // the gap, so flush_events and resolve do not send early.
  g_timeout_add_full(G_PRIORITY_DEFAULT, gap, &WebWindow::on_next_batch_due, token.release(),
                     [](gpointer data) { delete static_cast<DeliveryToken*>(data); });
}

gboolean WebWindow::on_next_batch_due(gpointer data) {
  auto* token = static_cast<DeliveryToken*>(data);
  WebWindow* window = token->shell->web_window(token->label);
  if (window == nullptr || window->serial_ != token->serial || window->call_serial_ != token->call)
    return G_SOURCE_REMOVE;
  // The same stale checks as above. Only after them is the flag cleared so that send_events can
  // start the next call.
  window->events_in_flight_ = false;
  window->send_events();
  return G_SOURCE_REMOVE;
}

gboolean WebWindow::on_burst_check(gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Runs each second while a burst lasts. Memory is trimmed on every tick, including the last one,
  // when the burst has ebbed or nothing is pending. Resetting `burst_timer_` lets a later
  // send_events start a new check.
  release_free_memory();
  if (window->burst_.ebbed(BurstEbb::Clock::now()) || !window->burst_.pending()) {
    window->burst_timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void WebWindow::resolve(std::uint64_t id, bool ok, const Json& value) {
  // Events emitted before the answer reach the page before it: with
  // events waiting, the answer goes behind them, in the batch they end.
  // Only a tunnel client's output lines it overtakes: with nothing else
  // before it, it goes now, behind no more than the call in flight.
  shell_.route_pending_events();
  // A non-local page gets the answer as a direct script call.
  if (!page_is_local() || outbox_.answer_may_go_now()) return eval(resolve_call(id, ok, value));
  outbox_.push_answer(resolve_call(id, ok, value));
  // If a call is in flight, its completion sends the answer with what follows.
  if (!events_in_flight_) send_events();
}

void WebWindow::notify_self(std::string_view event, Json payload) {
  shell_.deliver_to(spec_.label, event, payload);
}

void WebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Non-string messages are ignored.
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  static_cast<WebWindow*>(self)->glue_.message_received(text);
  g_free(text);
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Response decisions are left to WebKit's default by returning FALSE. Navigation and new-window
  // decisions go to the glue, and TRUE marks them as handled.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  switch (window->glue_.navigation_requested(uri, new_window, webkit_navigation_action_is_user_gesture(action))) {
    case EngineClient::Navigation::Allow: webkit_policy_decision_use(decision); break;
    case EngineClient::Navigation::Download: webkit_policy_decision_download(decision); break;
    case EngineClient::Navigation::Refuse: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  // Pages open no windows of their own; links that would, go to the browser.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  static_cast<WebWindow*>(self)->glue_.navigation_requested(webkit_uri_request_get_uri(request), true,
                                                            webkit_navigation_action_is_user_gesture(action));
  // Returning no view means WebKit opens no window.
  return nullptr;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(window->view_);
    // A null URI is passed on as an empty string.
    window->glue_.navigation_committed(uri != nullptr ? uri : "");
  } else if (event == WEBKIT_LOAD_FINISHED) {
    window->glue_.page_loaded();
  }
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Returning FALSE lets GTK destroy the window. Returning TRUE keeps it open and leaves closing
  // to the page.
  if (!window->spec_.page_handles_close) return FALSE;
  window->notify_self("window://close-requested", Json{{"label", window->label()}});
  return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->destroyed_) return;
  window->destroyed_ = true;
  // window_destroyed deletes this object, so the label is copied first and nothing touches
  // `window` afterwards.
  const std::string label = window->label();
  window->shell_.window_destroyed(label);  // deletes `window`
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Configure events come often. A resize event goes out only when the size changed, and a move
  // event only when the position changed. The size is in device pixels: 800 × 600 at scale 2 is
  // sent as 1600 × 1200. The position is sent unscaled.
  if (event->width != window->last_width_ || event->height != window->last_height_) {
    window->last_width_ = event->width;
    window->last_height_ = event->height;
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window_));
    window->notify_self("window://resize", Json{{"label", window->label()},
                                                {"width", event->width * scale},
                                                {"height", event->height * scale}});
  }
  if (event->x != window->last_x_ || event->y != window->last_y_) {
    window->last_x_ = event->x;
    window->last_y_ = event->y;
    window->notify_self("window://moved", Json{{"label", window->label()}, {"x", event->x}, {"y", event->y}});
  }
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // `maximized_` turns off edge resizing and its cursors while the window is maximized.
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  window->minimized_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean WebWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->notify_self(event->in ? "window://focus" : "window://blur", Json{{"label", window->label()}});
  return FALSE;
}

// Works on the view's allocated size with a 6-pixel border and no caption. Client and caption hits
// clear `on_edge` and fall through to the default edge, which callers ignore in that case.
GdkWindowEdge WebWindow::edge_at(double x, double y, bool* on_edge) const {
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  const FrameMetrics metrics{kResizeBorder, 0};
  const FrameHit hit = frame_hit(static_cast<int>(x), static_cast<int>(y), width, height, metrics, true, false);
  *on_edge = hit != FrameHit::Client && hit != FrameHit::Caption;
  switch (hit) {
    case FrameHit::TopLeft: return GDK_WINDOW_EDGE_NORTH_WEST;
    case FrameHit::TopRight: return GDK_WINDOW_EDGE_NORTH_EAST;
    case FrameHit::BottomLeft: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case FrameHit::BottomRight: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case FrameHit::Top: return GDK_WINDOW_EDGE_NORTH;
    case FrameHit::Bottom: return GDK_WINDOW_EDGE_SOUTH;
    case FrameHit::Left: return GDK_WINDOW_EDGE_WEST;
    default: return GDK_WINDOW_EDGE_EAST;
  }
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  // Every press is recorded for start_dragging, whether or not it starts a resize.
  window->press_button_ = event->button;
  window->press_x_ = event->x_root;
  window->press_y_ = event->y_root;
  window->press_time_ = event->time;
  window->press_held_ = true;
  // Without a system frame the window is resized from the page's edges.
  if (!window->spec_.decorations && window->spec_.resizable && !window->maximized_ && event->button == 1 &&
      event->type == GDK_BUTTON_PRESS) {
    // Only a single press of button 1 gets here; double and triple presses have other event types.
    bool on_edge = false;
    GdkWindowEdge edge = window->edge_at(event->x, event->y, &on_edge);
    if (on_edge) {
      gtk_window_begin_resize_drag(window->window_, edge, event->button, static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
      // TRUE keeps the press from reaching the page once a resize drag has begun.
      return TRUE;
    }
  }
  return FALSE;
}

gboolean WebWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->spec_.decorations || !window->spec_.resizable || window->maximized_) return FALSE;
  bool on_edge = false;
  GdkWindowEdge edge = window->edge_at(event->x, event->y, &on_edge);
  // Indexed by the GdkWindowEdge value, from north-west through south-east.
  static const char* const kCursors[] = {"nw-resize", "n-resize", "ne-resize", "w-resize",
                                         "e-resize",  "sw-resize", "s-resize", "se-resize"};
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  // Away from the edges the cursor is left as it is, and the event goes on to the page.
  if (!on_edge) return FALSE;
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_window), kCursors[edge]);
  gdk_window_set_cursor(gdk_window, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return TRUE;
}

// The web view asks for the dragged data while the pointer moves over it, so
// the paths are kept and reported once the drop happens.
void WebWindow::on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                             gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  Json paths = Json::array();
  // URIs that do not convert to local file names are skipped.
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  window->dragged_paths_ = std::move(paths);
  // If the drop came before the data, it is reported now.
  if (window->drop_pending_) window->report_drop();
}

gboolean WebWindow::on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->drop_x_ = x;
  window->drop_y_ = y;
  window->drop_pending_ = true;
  if (!window->dragged_paths_.empty()) window->report_drop();
  // FALSE leaves the drop to WebKit's own handling as well.
  return FALSE;
}

void WebWindow::report_drop() {
  drop_pending_ = false;
  // The pending flag is cleared even when drag and drop is off or no paths came, so stale data is
  // not reported later.
  if (!spec_.drag_drop || dragged_paths_.empty()) return;
  notify_self("window://drag-drop",
              Json{{"label", label()}, {"paths", dragged_paths_}, {"position", {{"x", drop_x_}, {"y", drop_y_}}}});
  dragged_paths_ = Json::array();
}

// The page's own close request takes the same path as any other close.
void WebWindow::on_view_close(WebKitWebView*, gpointer self) { static_cast<WebWindow*>(self)->request_close(); }

void WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  // Deiconifying also brings a minimised window back.
  gtk_window_deiconify(window_);
}
void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void WebWindow::focus() {
  show();
  gtk_window_present(window_);
}
void WebWindow::maximize() { gtk_window_maximize(window_); }
void WebWindow::unmaximize() { gtk_window_unmaximize(window_); }
void WebWindow::minimize() { gtk_window_iconify(window_); }
void WebWindow::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  // Uses the window's monitor, else the primary one, else the first. With no monitor the window is
  // not moved.
  GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface)
                                           : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // Example: a work area starting at x = 0 and 1920 wide, with an 800-wide window, puts the
  // window's left edge at 560.
  gtk_window_move(window_, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

std::string WebWindow::title() const {
  const char* title = gtk_window_get_title(window_);
  return title != nullptr ? title : "";
}

double WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

WindowSize WebWindow::inner_size() const {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  // The view's allocation in device pixels, so it excludes the frame that outer_size includes.
  return {gtk_widget_get_allocated_width(GTK_WIDGET(view_)) * scale,
          gtk_widget_get_allocated_height(GTK_WIDGET(view_)) * scale};
}

WindowSize WebWindow::outer_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {width * scale, height * scale};
}

void WebWindow::request_close() {
  // Without page handling, the widget is destroyed at once, which reaches on_destroy.
  if (spec_.page_handles_close) {
    notify_self("window://close-requested", Json{{"label", label()}});
    return;
  }
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebWindow::start_dragging() {
  // A drag needs a press that is still held. After it starts, `press_held_` is cleared so that a
  // second call does nothing.
  if (!press_held_ || press_button_ == 0) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_button_), static_cast<gint>(press_x_),
                             static_cast<gint>(press_y_), press_time_);
  press_held_ = false;
}

}  // namespace pelmora::shell
