/*
 * Implements the desktop shell on GTK and WebKitGTK. It owns the windows by label, a web context
 * that serves the app and asset schemes, the downloads, the tray and the instance guard. run
 * builds the bridge and the context, starts serving hand-offs, then enters the GTK main loop,
 * where the declared windows open and the ready step runs; request_exit ends the loop with a code.
 * Work from other threads reaches the main thread only through post_to_main. Events from every
 * source wait in pending_events_ and are routed into each window's outbox once a frame.
 */
#include "shell/gtk_shell.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/launcher_state.hpp"
#include "app/startup.hpp"
#include "core/environment.hpp"
#include "shell/logic/access.hpp"
#include "shell/logic/asset_file.hpp"
#include "shell/logic/bridge_script.hpp"
#include "shell/logic/content_policy.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/scheme_registration.hpp"
#include "shell/logic/url.hpp"
#ifdef PELMORA_TEST_HOOKS
#include "shell/test_hook.hpp"
#endif
#include "shell/downloads.hpp"
#include "shell/gtk_plugins.hpp"
#include "shell/opener.hpp"
#include "shell/page_engine.hpp"
#include "shell/tray.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

// How long events wait to be delivered together: one frame of the display.
constexpr guint kFrameMs = 16;

// Answers a scheme request with the body that `stream` gives, `length`
// bytes of it.
void respond(WebKitURISchemeRequest* request, int status, GInputStream* stream, gint64 length, const std::string& type,
             const std::string* policy) {
  // The response takes the stream and its length. The content type is also set as an explicit
  // header beside nosniff, and a Content-Security-Policy header is added only when a policy is
  // given.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (policy != nullptr) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void finish(WebKitURISchemeRequest* request, int status, std::string bytes, const std::string& type,
            const std::string* policy) {
  // The bytes move to the heap and are tied to the stream's life by the data set below, so the
  // memory stream, which frees nothing itself, reads from them as long as it exists.
  auto* data = new std::string(std::move(bytes));
  GInputStream* stream =
      g_memory_input_stream_new_from_data(data->data(), static_cast<gssize>(data->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "pelmora-bytes", data,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  respond(request, status, stream, static_cast<gint64>(data->size()), type, policy);
  g_object_unref(stream);
}

struct SchemeContext {
  GtkShell* shell;
  std::string policy;
};

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
  auto* context = static_cast<SchemeContext*>(data);
  // The app scheme is answered whole from the embedded assets, under the policy this context was
  // built with.
  ResourceAnswer answer =
      answer_app_request(context->shell->assets(), context->policy, webkit_uri_scheme_request_get_uri(request));
  finish(request, answer.status, std::move(answer.bytes), answer.content_type,
         answer.policy ? &*answer.policy : nullptr);
}

// One request of the asset protocol while a worker opens its file.
struct AssetJob {
  std::string path;  // as the page asked for it
  // A copy taken on the main thread, so the worker reads no shell state.
  AppFolders folders;
  // The worker's outcome: an open file positioned at its start, or an
  // error answer.
  GInputStream* stream = nullptr;
  gint64 size = 0;
  std::string type;
  int status = 200;
  std::string error;

  // The stream is released however the job ended, including when the file opened but was refused
  // later.
  ~AssetJob() {
    if (stream != nullptr) g_object_unref(stream);
  }
  void refuse(int code, std::string text) {
    status = code;
    error = std::move(text);
  }
};

// On a worker: the scope, the size and the first bytes are checked before
// the body is read, which WebKit then does from the open file piece by piece.
void open_asset(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  // The task always succeeds; its outcome, an answer or a refusal, is kept in the job.
  auto done = [task] { g_task_return_boolean(task, TRUE); };
  auto real = check_asset_path(job->path, job->folders);
  if (!real) {
    job->refuse(403, real.error());
    return done();
  }
  GError* error = nullptr;
  GFile* file = g_file_new_for_path(real->c_str());
  GFileInputStream* in = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  // Stored at once, so the job's destructor frees the stream on any refusal below.
  if (in != nullptr) job->stream = G_INPUT_STREAM(in);
  GFileInfo* info =
      in != nullptr ? g_file_input_stream_query_info(in, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &error) : nullptr;
  if (info == nullptr) {
    job->refuse(403, fmt::format("forbidden path: {}: {}", job->path, error != nullptr ? error->message : ""));
    g_clear_error(&error);
    return done();
  }
  job->size = g_file_info_get_size(info);
  g_object_unref(info);
  char head[kAssetHeadBytes];
  gsize got = 0;
  // When the size is negative or above kMaxAssetBytes, nothing is read: read is true with got 0,
  // leaving asset_content_type to judge the size. Otherwise read tells whether up to
  // kAssetHeadBytes could be read.
  const bool read = job->size < 0 || static_cast<std::uint64_t>(job->size) > kMaxAssetBytes ||
                    g_input_stream_read_all(job->stream, head, sizeof head, &got, nullptr, &error);
  auto type = asset_content_type(job->path, static_cast<std::uint64_t>(std::max<gint64>(job->size, 0)),
                                 std::string_view(head, read ? got : 0));
  if (!type) {
    // A size above the limit answers 413; every other refusal of the type answers 403.
    job->refuse(job->size > static_cast<gint64>(kMaxAssetBytes) ? 413 : 403, type.error());
    return done();
  }
  // Reading the head moved the stream, so it is rewound to the start for WebKit to read the body
  // from.
  if (!read || !g_seekable_seek(G_SEEKABLE(in), 0, G_SEEK_SET, nullptr, &error)) {
    job->refuse(403, fmt::format("forbidden path: {}: {}", job->path, error != nullptr ? error->message : ""));
    g_clear_error(&error);
    return done();
  }
  job->type = std::move(*type);
  done();
}

// Runs on the main thread, where the task was created, once the worker has returned.
void asset_opened(GObject*, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<WebKitURISchemeRequest*>(data);
  auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->status != 200)
    finish(request, job->status, job->error, "text/plain", nullptr);
  else
    respond(request, 200, job->stream, job->size, job->type, nullptr);
  // Releases the reference that serve_asset took for the task.
  g_object_unref(request);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* context = static_cast<SchemeContext*>(data);
  WebWindow* window = context->shell->window_for_view(webkit_uri_scheme_request_get_web_view(request));
  // A request from a view that belongs to no known window passes no glue to asset_request_path.
  auto path = asset_request_path(webkit_uri_scheme_request_get_uri(request), window ? &window->glue() : nullptr);
  if (!path) return finish(request, 403, path.error(), "text/plain", nullptr);
  // Nothing of the file is touched on the main thread: a slow disk or a
  // large file never holds the window.
  GTask* task = g_task_new(nullptr, nullptr, asset_opened, g_object_ref(request));
  auto* job = new AssetJob;
  job->path = std::move(*path);
  job->folders = context->shell->folders();
  // The job is deleted with the task, after asset_opened has used it.
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<AssetJob*>(p); });
  g_task_run_in_thread(task, open_asset);
  // A task run in a thread holds its own reference until it completes, so this one can go now.
  g_object_unref(task);
}

}  // namespace

GtkShell::GtkShell(ShellOptions options, InstanceGuard guard, std::vector<std::string> process_arguments,
                   AppFolders folders)
    : options_(std::move(options)), guard_(std::move(guard)), folders_(std::move(folders)), assets_(embedded_assets()) {
  // A link as the only argument of the first start is the current link.
  if (process_arguments.size() == 2 && is_deep_link(process_arguments[1]))
    current_link_ = std::vector<std::string>{process_arguments[1]};
}

// The guard stops first, so no hand-off is posted afterwards. The loop removes every source whose
// data is this shell (the frame timers), one per call; tasks from post_to_main carry their own
// function as data and are not removed. Windows go before the downloads, the tray and the context.
GtkShell::~GtkShell() {
  guard_.stop();
  while (g_source_remove_by_user_data(this)) {
  }
  windows_.clear();
  downloads_.reset();
  tray_.reset();
  if (context_ != nullptr) g_object_unref(context_);
}

Result<std::unique_ptr<DesktopShell>> make_desktop_shell(ShellOptions options, InstanceGuard guard,
                                                         std::vector<std::string> process_arguments) {
  // The engine's settings go into the environment while this is still the
  // only thread: GTK, the core's workers and the instance guard read it later.
  prepare_page_engine();
  // gtk_init_check answers false instead of exiting when there is no display.
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
  // Browser storage and the plugins' scopes need the application's folders.
  auto folders = app_folders(manifest::identity().identifier);
  if (!folders) return std::move(folders).take_error();
  return std::unique_ptr<DesktopShell>(std::make_unique<GtkShell>(std::move(options), std::move(guard),
                                                                  std::move(process_arguments), std::move(*folders)));
}

void GtkShell::setup_web_context() {
  // Browser storage lives in the data directory; the application's origin
  // (app://localhost) stays the same in every version.
  const fs::path data = folders_.local_data / "webview";
  const fs::path cache = folders_.cache / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = new_page_context(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Only the app scheme carries a policy, built from the manifest's policy and the hashes of the
  // embedded scripts; asset answers carry none.
  auto* scheme_context = new SchemeContext{this, content_security_policy(manifest::content_security_policy(), assets_.script_hashes())};
  webkit_web_context_register_uri_scheme(context_, "app", serve_app, scheme_context,
                                         [](gpointer p) { delete static_cast<SchemeContext*>(p); });
  webkit_web_context_register_uri_scheme(context_, "asset", serve_asset, new SchemeContext{this, {}},
                                         [](gpointer p) { delete static_cast<SchemeContext*>(p); });
  // Downloads connects to the context, so it is made only once the context exists.
  downloads_ = std::make_unique<Downloads>(*this, context_);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {"app", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

int GtkShell::run(std::function<bool()> ready) {
  // The bridge calls dispatcher_, so attach must have run before run.
  bridge_ = std::make_unique<Bridge>(
      *this,
      [this](std::string_view name, const Json& args, app::Reply reply) {
        return dispatcher_->dispatch(name, args, std::move(reply));
      },
      gtk_shell_plugins());
  setup_web_context();
  // Hand-offs are read on the guard's thread; only a whole one reaches the
  // main thread.
  guard_.serve([this](Handoff handoff) {
    post_to_main([this, handoff = std::move(handoff)] {
      if (core_ != nullptr) app::on_second_instance(*core_, handoff.args, handoff.cwd);
    });
  });
  // Window creation and the ready step run as a task of the loop, so they happen inside gtk_main.
  // Windows whose entry has create unset are skipped, and a failed open is ignored.
  post_to_main([this, ready = std::move(ready)] {
    for (const auto& declared : manifest::windows()) {
      if (!declared.create) continue;
      (void)open_window(spec_for(declared));
    }
    // request_exit only posts, so the loop quits right after this task with the start-up failure
    // code.
    if (!ready()) request_exit(app::kExitStartupFailed);
  });
  // gtk_main is entered only when no exit code is set yet; a loop that ends without request_exit
  // gives 0.
  if (!exit_code_) gtk_main();
  return exit_code_.value_or(0);
}

void GtkShell::close_windows() {
  // Each window is taken out of the map before it is destroyed, so nothing reached during its
  // destruction finds it there.
  while (!windows_.empty()) {
    auto it = windows_.begin();
    std::unique_ptr<WebWindow> gone = std::move(it->second);
    windows_.erase(it);
  }
  // Let the web processes see their views go.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

Status GtkShell::deliver_event(std::string_view name, const Json& payload, app::EventTarget target) {
  // An empty label means every window, so any target other than MainWindow is broadcast.
  queue_event(QueuedEvent{target == app::EventTarget::MainWindow ? "main" : "", std::string(name), payload});
  return {};
}

void GtkShell::deliver_to(std::string_view label, std::string_view name, const Json& payload) {
  // An empty label would broadcast, so it is dropped instead.
  if (label.empty()) return;
  queue_event(QueuedEvent{std::string(label), std::string(name), payload});
}

void GtkShell::deliver_to_all(std::string_view name, const Json& payload) {
  queue_event(QueuedEvent{"", std::string(name), payload});
}

// Tunnel clients can print tens of thousands of lines a second: each event
// costs a queue entry here, and the pages get them once a frame.
void GtkShell::queue_event(QueuedEvent event) {
  // A true answer from push starts a frame timer; on_frame keeps it running until the queue is
  // empty.
  if (pending_events_.push(std::move(event))) g_timeout_add(kFrameMs, &GtkShell::on_frame, this);
}

bool GtkShell::wait_for_room(std::chrono::milliseconds limit) { return pending_events_.wait_for_room(limit); }

// Each window's outbox takes what it has room for; the rest waits here,
// where it holds back the producers that can wait.
void GtkShell::route_pending_events() {
  // The smallest room over all windows bounds what is taken, so a broadcast fits every outbox.
  // With no windows, room stays at the maximum and everything pending is taken and goes nowhere.
  std::size_t room = std::numeric_limits<std::size_t>::max();
  for (auto& [label, window] : windows_) room = std::min(room, window->event_room());
  // A full outbox holds everything back in the queue.
  if (room == 0) return;
  for (auto& event : pending_events_.take(room)) {
    if (!event.label.empty()) {
      // An event for a window that is gone is dropped.
      if (auto* window = web_window(event.label)) window->queue_event(std::move(event));
      continue;
    }
    for (auto& [label, window] : windows_) window->queue_event(event);
  }
}

gboolean GtkShell::on_frame(gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  shell->pump_events();
  // What the windows had no room for goes at a later frame; the windows
  // also take more as each of their calls is done.
  return shell->pending_events_.empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

void GtkShell::pump_events() {
  route_pending_events();
  // Flushing comes after routing, so events taken this frame reach the pages now.
  for (auto& [label, window] : windows_) window->flush_events();
}

void GtkShell::request_exit(int code) {
  // Posted, so it may be called from any thread; the first code wins, and gtk_main_quit is called
  // only while a loop runs.
  post_to_main([this, code] {
    if (exit_code_) return;
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

namespace {

gboolean run_posted_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

// Frees the task after it ran, or when its source is removed before running.
void free_posted_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void GtkShell::post_to_main(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted_task, new std::function<void()>(std::move(task)), free_posted_task);
}

void GtkShell::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // A zero or negative delay becomes an idle task.
  if (delay <= std::chrono::milliseconds::zero()) return post_to_main(std::move(task));
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_posted_task,
                     new std::function<void()>(std::move(task)), free_posted_task);
}

bool GtkShell::main_window_exists() { return web_window("main") != nullptr; }

void GtkShell::show_main_window() {
  if (auto* window = web_window("main")) window->focus();
}

Status GtkShell::eval_in_main_window(std::string_view script) {
  auto* window = web_window("main");
  if (window == nullptr) return fail("window not found: main");
  window->eval_in_page(script);
  return {};
}

Status GtkShell::register_url_scheme() {
  // Each deep-link scheme is registered in turn; the first failure stops the rest.
  for (auto scheme : manifest::deep_link_schemes()) {
    auto registration =
        scheme_registration_for(scheme, manifest::identity().identifier, manifest::package().description);
    if (!registration) return std::move(registration).take_error();
    if (auto status = register_scheme(*registration); !status) return status;
  }
  return {};
}

bool GtkShell::url_scheme_registered() {
  for (auto scheme : manifest::deep_link_schemes()) {
    auto registration =
        scheme_registration_for(scheme, manifest::identity().identifier, manifest::package().description);
    // True only when every scheme's registration can be built and is found registered; with no
    // schemes, true.
    if (!registration || !scheme_registered(*registration)) return false;
  }
  return true;
}

Status GtkShell::create_tray() {
  // The icon goes to a file that the indicator service can read.
  const fs::path icon_dir = folders_.cache / "tray";
  std::error_code ec;
  fs::create_directories(icon_dir, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", icon_dir.string(), ec.message()));
  auto pixels = manifest::default_icon_rgba();
  // The icon is 24 by 24 RGBA at 8 bits a channel, so each row is 24 x 4 = 96 bytes. There is no
  // free function, as pixels owns the memory and outlives the save.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, 24, 24, 24 * 4, nullptr, nullptr);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(icon, (icon_dir / "pelmora-tray.png").c_str(), "png", &error, nullptr);
  g_object_unref(icon);
  if (!saved) {
    std::string message = error != nullptr ? error->message : "cannot write the tray icon";
    if (error != nullptr) g_error_free(error);
    return fail(message);
  }
  tray_ = std::make_unique<Tray>(icon_dir.string(), [this](const std::string& id) {
    if (options_.tray_item) options_.tray_item(id);
  });
  // The tray starts with the menu built from no tunnels.
  tray_->set_menu(system::build_tray_menu({}));
  return {};
}

// The desktop's notification service identifies senders by the running
// program; there is no registry to write on Linux.
Status GtkShell::register_notification_identity() { return {}; }

bool GtkShell::tray_host_present() const { return tray_ && tray_->host_present(); }

void GtkShell::show_tray_menu(const system::TrayMenu& menu) {
  if (tray_) tray_->set_menu(menu);
}

// core_ must be attached before this is called.
TaskPool& GtkShell::tasks() { return core_->tasks(); }

Status GtkShell::emit_event(std::string_view name, const Json& payload) { return core_->events().emit(name, payload); }

Status GtkShell::open_external_url(std::string_view url) { return shell::open_external_url(url); }

std::optional<std::string> GtkShell::user_folder(std::string_view name) {
  // A special folder the desktop does not define answers nullopt, as an unknown name does.
  auto special = [](GUserDirectory which) -> std::optional<std::string> {
    const char* dir = g_get_user_special_dir(which);
    return dir != nullptr ? std::optional<std::string>(dir) : std::nullopt;
  };
  if (name == "Home") return std::string(g_get_home_dir());
  if (name == "Temp") return std::string(g_get_tmp_dir());
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP);
  return std::nullopt;
}

std::string GtkShell::shell_version() const {
  return fmt::format("pelmora-gtk webkitgtk-{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                     webkit_get_micro_version());
}

std::optional<std::uint64_t> GtkShell::page_generation(std::string_view label) {
  auto* window = web_window(label);
  if (window == nullptr) return std::nullopt;
  return window->page_generation();
}

void GtkShell::resolve(std::string_view label, std::uint64_t id, bool ok, const Json& value) {
  // A reply for a window that has gone is dropped.
  if (auto* window = web_window(label)) window->resolve(id, ok, value);
}

// Only a URL that parses and whose scheme is one of the manifest's deep-link schemes counts.
bool GtkShell::is_deep_link(std::string_view url) const {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  for (auto scheme : manifest::deep_link_schemes())
    if (parsed->scheme == scheme) return true;
  return false;
}

void GtkShell::open_deep_link(const std::string& url) {
  current_link_ = std::vector<std::string>{url};
  // The link is remembered first, so it stays current even while no core is attached to be told.
  if (core_ != nullptr) (void)core_->events().emit("deep-link://new-url", Json::array({url}));
}

void GtkShell::handle_deep_link_arguments(const std::vector<std::string>& args) {
  // The program path comes first; only a single link after it counts.
  if (args.size() == 2 && is_deep_link(args[1])) open_deep_link(args[1]);
}

WebWindow* GtkShell::web_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

ShellWindow* GtkShell::find_window(std::string_view label) { return web_window(label); }

WebWindow* GtkShell::window_for_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_)
    if (window->view() == view) return window.get();
  return nullptr;
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Result<ShellWindow*> GtkShell::create_window(const WindowSpec& spec) {
  auto window = open_window(spec);
  if (!window) return std::move(window).take_error();
  return static_cast<ShellWindow*>(*window);
}

Result<WebWindow*> GtkShell::open_window(const WindowSpec& spec) {
  // A label already in use is refused, and the existing window stays.
  if (windows_.count(spec.label) != 0) return fail(fmt::format("a webview with label `{}` already exists", spec.label));
  auto window = std::make_unique<WebWindow>(*this, spec);
  WebWindow* raw = window.get();
  windows_.emplace(spec.label, std::move(window));
  // Every window, the new one included, is told of the creation.
  deliver_to_all("window://created", Json{{"label", spec.label}});
  return raw;
}

void GtkShell::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The window leaves the map before it is destroyed, and the event goes out afterwards, so only
  // the remaining windows get it.
  std::unique_ptr<WebWindow> gone = std::move(it->second);
  windows_.erase(it);
  gone.reset();
  deliver_to_all("window://destroyed", Json{{"label", label}});
}

void GtkShell::page_loaded(const std::string& label) {
#ifdef PELMORA_TEST_HOOKS
  WebWindow* window = web_window(label);
  // The test script runs at most once, and only for the main window showing a local page.
  if (label == "main" && window != nullptr && options_.test_script && !test_script_ran_ && window->page_is_local()) {
    test_script_ran_ = true;
    run_test_script(*this, *window, options_);
  }
#else
  (void)label;
#endif
}

void GtkShell::route_message(const Caller& caller, std::uint64_t page, std::string_view text) {
  // bridge_ is built at the start of run, before any declared window opens.
  bridge_->on_message(caller, page, text);
}

// The user's download folder (XDG), else ~/Downloads.
Result<fs::path> GtkShell::download_folder() {
  // An empty XDG answer counts as none and falls back to Downloads under the home folder.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr && *dir != '\0')
    return fs::path(dir);
  return fs::path(g_get_home_dir()) / "Downloads";
}

}  // namespace pelmora::shell
