/*
 * Runs the page's plugin commands on the GTK shell. run_plugin_command looks the command key up in
 * a static table of handlers and hands each one a Call that bundles the shell, the calling window,
 * the arguments, the grant and the single reply callback. Handlers answer through Call::ok or
 * Call::error, either at once or later, when a dialog closes or a background HTTP task ends; in
 * the later case they first move the reply out of the Call. File and HTTP commands are checked
 * against the shell's folders and the caller's grant before anything happens, and window commands
 * act on the window named by a label argument or else on the caller.
 */
#include "shell/plugin_commands.hpp"

#include <libnotify/notify.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "app/core.hpp"
#include "core/event_name.hpp"
#include "platform/file_manager.hpp"
#include "platform/http_client.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/url.hpp"
#include "shell/opener.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

// Lives for one dispatch only: its reference members point at the dispatcher's values, so
// asynchronous handlers move reply out rather than keep the Call.
struct Call {
  GtkShell& shell;
  WebWindow& caller;
  const std::string& key;
  const Json& args;
  const Grant& grant;
  app::Reply reply;

  // ok answers with a value, null by default; error answers with a failed result carrying the
  // text. Both go through the same reply.
  void ok(Json value = nullptr) { reply(std::move(value)); }
  void error(std::string text) { reply(fail(std::move(text))); }
};

using Handler = std::function<void(Call&)>;

// Gives the member only when args is an object holding a string under that name. A missing member,
// a number or null all give nullopt, so callers cannot tell these cases apart.
std::optional<std::string> text_arg(const Json& args, const char* name) {
  if (args.is_object() && args.contains(name) && args[name].is_string()) return args[name].get<std::string>();
  return std::nullopt;
}

// Arguments given either directly or under "options".
const Json& options_of(const Json& args) {
  // For example, {"options":{"title":"x"}} gives the inner object, while {"title":"x"}, or an
  // options member that is not an object, gives args itself.
  if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
  return args;
}

// Builds the error text for a missing or mistyped argument, naming both the argument and the
// command key.
std::string invalid(const Call& call, std::string_view what) {
  return fmt::format("invalid args `{}` for command `{}`: {}", what, call.key, "missing or of the wrong type");
}

// On failure the error has already been sent, so callers only return; on success the text is
// copied into out.
bool require_text(Call& call, const char* name, std::string& out) {
  auto value = text_arg(call.args, name);
  if (!value) {
    call.error(invalid(call, name));
    return false;
  }
  out = *value;
  return true;
}

// Without a label the calling window is the target. With one, the shell looks it up; an unknown
// label answers the call with an error and returns null, so callers must not answer again.
WebWindow* target_window(Call& call) {
  auto label = text_arg(call.args, "label");
  WebWindow* window = label ? call.shell.find_window(*label) : &call.caller;
  if (window == nullptr) call.error(fmt::format("window not found: {}", label.value_or("")));
  return window;
}

// Wraps an action into a handler that answers null once the action has run. When the lookup
// failed, target_window has already answered and the action is skipped.
Handler on_window(std::function<void(WebWindow&)> action) {
  return [action](Call& call) {
    if (auto* window = target_window(call)) {
      action(*window);
      call.ok();
    }
  };
}

// Works like on_window, except that the answer is the query's value.
Handler window_query(std::function<Json(WebWindow&)> query) {
  return [query](Call& call) {
    if (auto* window = target_window(call)) call.ok(query(*window));
  };
}

// The value is captured when the table is built, so the handler gives the same answer on every
// call.
Handler constant(Json value) {
  return [value](Call& call) { call.ok(value); };
}

// --- files -----------------------------------------------------------------

Result<fs::path> scoped_path(Call& call) {
  std::string path;
  // require_text has already answered when the path is missing, so the empty failure returned here
  // only tells the caller to stop.
  if (!require_text(call, "path", path)) return fail("");
  // check_fs_path judges the path against the shell's folders. On refusal its text becomes the
  // answer, and the same failed result is returned so that callers stop without answering a second
  // time.
  auto real = check_fs_path(path, call.shell.folders());
  if (!real) call.error(real.error());
  return real;
}

Status write_bytes(const fs::path& file, std::string_view bytes) {
  // Opened with trunc, so an existing file is replaced rather than extended. A failed open
  // surfaces at the flush, because writes on a failed stream fail too.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) return fail(fmt::format("failed to write file {}", file.string()));
  return {};
}

Result<std::string> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Any failure to open is reported as not found, whatever the real cause.
  if (!in) return fail(fmt::format("failed to open file {}: not found", file.string()));
  std::ostringstream bytes;
  // The whole file is read into memory at once.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string base64_encode(std::string_view bytes) {
  // g_base64_encode returns a new string owned by the caller, so it is copied and then freed.
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

std::string base64_decode(const std::string& text) {
  gsize size = 0;
  // Decoding yields an explicit byte count, which keeps any zero bytes inside the result string.
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  std::string out(reinterpret_cast<const char*>(bytes), size);
  g_free(bytes);
  return out;
}

bool recursive_option(const Json& args) {
  const Json& options = args.is_object() && args.contains("options") ? args["options"] : Json();
  // value gives false when recursive is absent, so a missing options member or {"options":{}} both
  // mean non-recursive; unlike options_of, flat arguments are not consulted here.
  return options.is_object() && options.value("recursive", false);
}

void fs_exists(Call& call) {
  if (auto real = scoped_path(call)) {
    std::error_code ec;
    // An error from exists, such as a parent that cannot be read, is dropped and the answer is
    // false.
    call.ok(fs::exists(*real, ec));
  }
}

void fs_mkdir(Call& call) {
  auto real = scoped_path(call);
  if (!real) return;
  std::error_code ec;
  // The recursive form also creates missing parents, while the plain form fails on them; an
  // existing directory is not an error in either form.
  if (recursive_option(call.args)) fs::create_directories(*real, ec);
  else fs::create_directory(*real, ec);
  if (ec) return call.error(fmt::format("failed to create directory {}: {}", real->string(), ec.message()));
  call.ok();
}

void fs_write(Call& call, bool text) {
  auto real = scoped_path(call);
  if (!real) return;
  auto data = text_arg(call.args, "data");
  if (!data) return call.error(invalid(call, "data"));
  // write_file sends its data as base64, which is decoded here; write_text_file writes the string
  // as it is.
  auto status = write_bytes(*real, text ? *data : base64_decode(*data));
  if (!status) return call.error(status.error());
  call.ok();
}

void fs_read(Call& call, bool text) {
  auto real = scoped_path(call);
  if (!real) return;
  auto bytes = read_bytes(*real);
  if (!bytes) return call.error(bytes.error());
  // Binary reads are answered in base64 so that any bytes survive the JSON text; text reads return
  // the bytes as a plain string.
  call.ok(text ? Json(*bytes) : Json(base64_encode(*bytes)));
}

void fs_remove(Call& call) {
  auto real = scoped_path(call);
  if (!real) return;
  std::error_code ec;
  if (recursive_option(call.args)) fs::remove_all(*real, ec);
  else if (!fs::remove(*real, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) return call.error(fmt::format("failed to remove {}: {}", real->string(), ec.message()));
  call.ok();
}

void fs_read_dir(Call& call) {
  auto real = scoped_path(call);
  if (!real) return;
  std::error_code ec;
  Json entries = Json::array();
  // The ec given to the iterator covers opening only: a failed open leaves an end iterator, so the
  // loop is skipped and ec is reported below. Errors while stepping would throw and are answered
  // by the catch in run_plugin_command.
  for (const auto& entry : fs::directory_iterator(*real, ec)) {
    entries.push_back({{"name", entry.path().filename().string()},
                       {"isDirectory", entry.is_directory()},
                       {"isFile", entry.is_regular_file()},
                       {"isSymlink", entry.is_symlink()}});
  }
  if (ec) return call.error(fmt::format("failed to read directory {}: {}", real->string(), ec.message()));
  call.ok(entries);
}

// --- paths -----------------------------------------------------------------

void path_resolve_directory(Call& call) {
  std::string name;
  auto value = text_arg(call.args, "directory");
  if (!value) return call.error(invalid(call, "directory"));
  name = *value;
  // Folders that the shell knows by name are tried first, so they take precedence over the
  // desktop's well-known directories.
  if (auto folder = call.shell.folders().by_directory_name(name)) return call.ok(folder->string());
  auto special = [&](GUserDirectory which) -> std::optional<std::string> {
    // g_get_user_special_dir can return null when the desktop has no such directory set, which
    // ends in the unknown path answer.
    const char* dir = g_get_user_special_dir(which);
    return dir != nullptr ? std::optional<std::string>(dir) : std::nullopt;
  };
  std::optional<std::string> dir;
  // Only these six names are recognised here; any other name gives unknown path.
  if (name == "Home") dir = g_get_home_dir();
  else if (name == "Temp") dir = g_get_tmp_dir();
  else if (name == "Download") dir = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "Picture") dir = special(G_USER_DIRECTORY_PICTURES);
  else if (name == "Document") dir = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (name == "Desktop") dir = special(G_USER_DIRECTORY_DESKTOP);
  if (!dir) return call.error(fmt::format("unknown path: {}", name));
  call.ok(*dir);
}

void path_join(Call& call) {
  if (!call.args.contains("paths") || !call.args["paths"].is_array()) return call.error(invalid(call, "paths"));
  fs::path joined;
  for (const auto& part : call.args["paths"]) {
    if (!part.is_string()) return call.error(invalid(call, "paths"));
    // Each part is appended with /=, so an absolute part replaces everything before it:
    // ["a","/b","c"] gives /b/c.
    joined /= part.get<std::string>();
  }
  // Normalisation is lexical, without touching the disk: a/../b becomes b.
  call.ok(joined.lexically_normal().string());
}

Handler path_query(std::function<Json(const fs::path&)> query) {
  return [query](Call& call) {
    std::string path;
    // Path queries work on the text alone: they touch no file and are not checked against the
    // shell's folders.
    if (require_text(call, "path", path)) call.ok(query(fs::path(path)));
  };
}

// --- dialogs ---------------------------------------------------------------

GtkMessageType message_type(const Json& args) {
  // Any kind other than warning or error, including none at all, shows an info dialog.
  const std::string kind = text_arg(args, "kind").value_or("info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void dialog_message(Call& call, bool question, const char* ok_label, const char* cancel_label) {
  const Json& args = call.args;
  const std::string text = text_arg(args, "message").value_or("");
  // The message goes through "%s", so any % in the page's text is shown as it is rather than read
  // as a format.
  GtkWidget* dialog = gtk_message_dialog_new(call.caller.window(), GTK_DIALOG_MODAL, message_type(args),
                                             GTK_BUTTONS_NONE, "%s", text.c_str());
  if (auto title = text_arg(args, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
  // A question gets a cancel button before the ok button, and the page's labels override the
  // defaults.
  if (question)
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "cancelLabel").value_or(cancel_label).c_str(),
                          GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), text_arg(args, "okLabel").value_or(ok_label).c_str(), GTK_RESPONSE_OK);
  // The reply moves to the heap because the answer comes only when the dialog responds, after this
  // Call is gone; the response handler deletes it.
  auto* reply = new app::Reply(std::move(call.reply));
  auto* is_question = new bool(question);
  // The question flag is attached to the dialog, and its destroy notify frees it together with the
  // dialog.
  g_object_set_data_full(G_OBJECT(dialog), "pelmora-question", is_question, [](gpointer p) { delete static_cast<bool*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* reply = static_cast<app::Reply*>(data);
                     const bool question = *static_cast<bool*>(g_object_get_data(G_OBJECT(d), "pelmora-question"));
                     (*reply)(question ? Json(response == GTK_RESPONSE_OK) : Json(nullptr));
                     delete reply;
                     gtk_widget_destroy(GTK_WIDGET(d));
                   }),
                   reply);
  gtk_widget_show(dialog);
}

void dialog_file(Call& call, bool save) {
  const Json& options = options_of(call.args);
  // directory is used for opening only; saving always uses the save action.
  const bool directory = options.is_object() && options.value("directory", false);
  const bool multiple = options.is_object() && options.value("multiple", false);
  const std::string title = text_arg(options, "title").value_or(save ? "Save" : "Open");
  GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), call.caller.window(), action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  // Several files can be chosen only when opening.
  gtk_file_chooser_set_select_multiple(files, multiple && !save);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (auto path = text_arg(options, "defaultPath")) {
    // For saving, the last part of defaultPath fills the name field, and in both modes its parent
    // becomes the starting folder when there is one: /home/u/log.txt gives log.txt in /home/u.
    if (save) gtk_file_chooser_set_current_name(files, fs::path(*path).filename().c_str());
    if (fs::path(*path).has_parent_path())
      gtk_file_chooser_set_current_folder(files, fs::path(*path).parent_path().c_str());
  }
  if (options.is_object() && options.contains("filters") && options["filters"].is_array()) {
    for (const auto& entry : options["filters"]) {
      if (!entry.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.value("name", "").c_str());
      if (entry.contains("extensions") && entry["extensions"].is_array())
        for (const auto& ext : entry["extensions"])
          if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(files, filter);
    }
  }
  struct Pending {
    app::Reply reply;
    bool multiple;
  };
  // Pending carries the reply past this call, and its multiple flag already folds in that saving
  // never answers a list.
  auto* pending = new Pending{std::move(call.reply), multiple && !save};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* pending = static_cast<Pending*>(data);
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       // The list and each name belong to the caller; names are freed as they are
                       // copied into the JSON list, and the list itself is freed after.
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       Json list = Json::array();
                       for (GSList* it = names; it != nullptr; it = it->next) {
                         list.push_back(static_cast<char*>(it->data));
                         g_free(it->data);
                       }
                       g_slist_free(names);
                       // A multiple selection answers the list and otherwise the first name;
                       // cancelling or closing answers null.
                       if (pending->multiple) answer = list;
                       else if (!list.empty()) answer = list[0];
                     }
                     pending->reply(answer);
                     delete pending;
                     // Drops the reference from gtk_file_chooser_native_new once the answer has
                     // been sent.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// --- notifications ---------------------------------------------------------

void notify(Call& call) {
  const Json& options = options_of(call.args);
  const std::string title = text_arg(options, "title").value_or("");
  const std::string body = text_arg(options, "body").value_or("");
  // libnotify is set up on first use, with the package description as the application name.
  if (!notify_is_initted()) notify_init(std::string(manifest::package().description).c_str());
  // An empty body is passed as null, so only the title is shown.
  NotifyNotification* note = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  const bool shown = notify_notification_show(note, &error);
  g_object_unref(note);
  if (!shown) {
    std::string message = error != nullptr ? error->message : "the notification could not be shown";
    if (error != nullptr) g_error_free(error);
    return call.error(message);
  }
  call.ok();
}

// --- HTTP ------------------------------------------------------------------

void http_fetch(Call& call) {
  // The fetch options may come wrapped under clientConfig or directly as the arguments.
  const Json& options = call.args.contains("clientConfig") ? call.args["clientConfig"] : call.args;
  auto url = text_arg(options, "url");
  if (!url) return call.error(invalid(call, "url"));
  // check_http_url judges the address against the caller's grant; a refusal becomes the answer and
  // nothing is sent.
  auto allowed = check_http_url(call.grant, *url);
  if (!allowed) return call.error(allowed.error());
  platform::HttpRequest request;
  request.url = std::move(*allowed);  // what was judged is what goes out
  request.method = text_arg(options, "method").value_or("GET");
  // Headers come as [name, value] pairs, and any entry that is not exactly two strings is skipped.
  if (options.contains("headers") && options["headers"].is_array())
    for (const auto& header : options["headers"])
      if (header.is_array() && header.size() == 2 && header[0].is_string() && header[1].is_string())
        request.headers.push_back({header[0].get<std::string>(), header[1].get<std::string>()});
  if (auto body = text_arg(options, "body")) request.body = *body;
  // A redirect could lead out of the scope: the page gets it as the answer.
  request.follow_redirects = false;
  // The request is sent from a task posted to the core's task runner rather than from this call.
  // Both request and reply are moved into the task, so nothing of the Call is used once this
  // returns.
  call.shell.core().tasks().post([request = std::move(request), reply = std::move(call.reply)] {
    auto response = platform::http_send(request);
    if (!response) return reply(fail(response.error()));
    Json headers = Json::array();
    for (const auto& header : response->headers) headers.push_back(Json::array({header.name, header.value}));
    // The answered url is the one that was sent, since redirects are not followed.
    reply(Json{{"status", response->status},
               {"headers", headers},
               {"body", response->body},
               {"url", request.url}});
  });
}

// --- windows ---------------------------------------------------------------

void create_webview_window(Call& call) {
  const Json& options = options_of(call.args);
  auto label = text_arg(options, "label");
  // The label must satisfy the event-name rules, so a label those rules refuse cannot name a
  // window.
  if (!label || !is_valid_event_name(*label)) return call.error(invalid(call, "label"));
  WindowSpec spec;
  spec.label = *label;
  spec.url = text_arg(options, "url").value_or("index.html");
  // Only an address that has a scheme is parsed: a relative page such as index.html passes
  // unchanged, while an absolute address must be http or https.
  if (spec.url.find("://") != std::string::npos) {
    auto url = parse_url(spec.url);
    if (!url || (url->scheme != "https" && url->scheme != "http"))
      return call.error(fmt::format("invalid url: {}", spec.url));
  }
  spec.title = text_arg(options, "title").value_or("");
  // Json's value throws when a member has the wrong type, for example width given as a string; the
  // catch in run_plugin_command turns that into an invalid args answer.
  spec.width = options.value("width", 800);
  spec.height = options.value("height", 600);
  spec.min_width = options.value("minWidth", 0);
  spec.min_height = options.value("minHeight", 0);
  spec.resizable = options.value("resizable", true);
  spec.decorations = options.value("decorations", true);
  spec.center = options.value("center", false);
  spec.focus = options.value("focus", true);
  spec.visible = options.value("visible", true);
  auto created = call.shell.create_window(spec);
  if (!created) return call.error(created.error());
  call.ok();
}

const std::map<std::string, Handler, std::less<>>& handlers() {
  // Built once, on the first command, as a function-local static; the transparent comparator lets
  // find take any string-like key.
  static const std::map<std::string, Handler, std::less<>> table = {
      {"plugin:app|version", constant(std::string(manifest::package().version))},
      {"plugin:app|name", constant(std::string(manifest::package().name))},
      {"plugin:app|identifier", constant(std::string(manifest::identity().identifier))},
      {"plugin:app|shell_version",
       constant(fmt::format("pelmora-gtk webkitgtk-{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                            webkit_get_micro_version()))},

      {"plugin:event|listen",
       [](Call& call) {
         std::string event;
         if (!require_text(call, "event", event)) return;
         if (auto valid = check_event_name(event); !valid) return call.error(valid.error());
         // listen only checks the event name and hands back a fresh listener id; unlisten below
         // answers without further action.
         call.ok(call.shell.next_listener_id());
       }},
      {"plugin:event|unlisten", [](Call& call) { call.ok(); }},
      {"plugin:event|emit",
       [](Call& call) {
         std::string event;
         if (!require_text(call, "event", event)) return;
         // The event goes to the core's event bus with its payload, which is null when absent, and
         // a refusal there becomes the answer.
         auto status = call.shell.core().events().emit(event, call.args.value("payload", Json()));
         if (!status) return call.error(status.error());
         call.ok();
       }},
      {"plugin:event|emit_to",
       [](Call& call) {
         std::string event, target;
         if (!require_text(call, "event", event) || !require_text(call, "target", target)) return;
         if (auto valid = check_event_name(event); !valid) return call.error(valid.error());
         // The event is handed to the shell for the target label; nothing here reports an unknown
         // target.
         call.shell.deliver_to(target, event, call.args.value("payload", Json()));
         call.ok();
       }},

      {"plugin:window|get_all_windows", [](Call& call) { call.ok(call.shell.window_labels()); }},
      {"plugin:window|show", on_window([](WebWindow& w) { w.show(); })},
      {"plugin:window|hide", on_window([](WebWindow& w) { w.hide(); })},
      {"plugin:window|set_focus", on_window([](WebWindow& w) { w.focus(); })},
      {"plugin:window|maximize", on_window([](WebWindow& w) { w.maximize(); })},
      {"plugin:window|unmaximize", on_window([](WebWindow& w) { w.unmaximize(); })},
      {"plugin:window|internal_toggle_maximize", on_window([](WebWindow& w) { w.toggle_maximize(); })},
      {"plugin:window|minimize", on_window([](WebWindow& w) { w.minimize(); })},
      {"plugin:window|center", on_window([](WebWindow& w) { w.center(); })},
      {"plugin:window|close", on_window([](WebWindow& w) { w.request_close(); })},
      {"plugin:window|start_dragging", on_window([](WebWindow& w) { w.start_dragging(); })},
      {"plugin:window|is_maximized", window_query([](WebWindow& w) { return Json(w.maximized()); })},
      {"plugin:window|is_minimized", window_query([](WebWindow& w) { return Json(w.minimized()); })},
      {"plugin:window|is_visible", window_query([](WebWindow& w) { return Json(w.visible()); })},
      {"plugin:window|is_focused", window_query([](WebWindow& w) { return Json(w.focused()); })},
      {"plugin:window|is_decorated", window_query([](WebWindow& w) { return Json(w.decorated()); })},
      {"plugin:window|is_resizable", window_query([](WebWindow& w) { return Json(w.resizable()); })},
      {"plugin:window|is_closable", window_query([](WebWindow&) { return Json(true); })},
      {"plugin:window|is_maximizable", window_query([](WebWindow&) { return Json(true); })},
      {"plugin:window|is_minimizable", window_query([](WebWindow&) { return Json(true); })},
      {"plugin:window|title", window_query([](WebWindow& w) { return Json(gtk_window_get_title(w.window()) ?: ""); })},
      {"plugin:window|scale_factor",
       window_query([](WebWindow& w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window()))); })},
      {"plugin:window|inner_size", window_query([](WebWindow& w) {
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
         // Inner size is the view's allocation in device pixels, so a 400x300 view at scale 2
         // answers 800x600.
         return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(w.view())) * scale},
                     {"height", gtk_widget_get_allocated_height(GTK_WIDGET(w.view())) * scale}};
       })},
      {"plugin:window|outer_size", window_query([](WebWindow& w) {
         int width = 0, height = 0;
         // Outer size is the window's size multiplied by the same scale factor.
         gtk_window_get_size(w.window(), &width, &height);
         const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
         return Json{{"width", width * scale}, {"height", height * scale}};
       })},

      {"plugin:webview|create_webview_window", create_webview_window},
      {"plugin:webview|get_all_webviews", [](Call& call) { call.ok(call.shell.window_labels()); }},

      {"plugin:opener|open_url",
       [](Call& call) {
         std::string url;
         if (!require_text(call, "url", url)) return;
         // The address must pass check_opener_url before it is handed to the desktop.
         if (auto allowed = check_opener_url(url); !allowed) return call.error(allowed.error());
         auto opened = open_external_url(url);
         if (!opened) return call.error(opened.error());
         call.ok();
       }},
      {"plugin:opener|reveal_item_in_dir",
       [](Call& call) {
         std::string path;
         if (!require_text(call, "path", path)) return;
         // The path is checked as the fs commands check theirs, but any refusal gets one fixed
         // text; the file manager then opens the parent folder.
         auto real = check_fs_path(path, call.shell.folders());
         if (!real) return call.error(fmt::format("Not allowed to open path {}", path));
         auto opened = platform::open_in_file_manager(real->parent_path());
         if (!opened) return call.error(opened.error());
         call.ok();
       }},

      {"plugin:notification|is_permission_granted", constant(true)},
      {"plugin:notification|request_permission", constant("granted")},
      {"plugin:notification|permission_state", constant("granted")},
      {"plugin:notification|notify", notify},
      {"plugin:notification|show", notify},

      {"plugin:dialog|message", [](Call& call) { dialog_message(call, false, "OK", "Cancel"); }},
      {"plugin:dialog|ask", [](Call& call) { dialog_message(call, true, "Yes", "No"); }},
      {"plugin:dialog|confirm", [](Call& call) { dialog_message(call, true, "OK", "Cancel"); }},
      {"plugin:dialog|open", [](Call& call) { dialog_file(call, false); }},
      {"plugin:dialog|save", [](Call& call) { dialog_file(call, true); }},

      {"plugin:fs|exists", fs_exists},
      {"plugin:fs|mkdir", fs_mkdir},
      {"plugin:fs|write_file", [](Call& call) { fs_write(call, false); }},
      {"plugin:fs|write_text_file", [](Call& call) { fs_write(call, true); }},
      {"plugin:fs|read_file", [](Call& call) { fs_read(call, false); }},
      {"plugin:fs|read_text_file", [](Call& call) { fs_read(call, true); }},
      {"plugin:fs|remove", fs_remove},
      {"plugin:fs|read_dir", fs_read_dir},

      {"plugin:path|resolve_directory", path_resolve_directory},
      {"plugin:path|join", path_join},
      {"plugin:path|dirname", path_query([](const fs::path& p) { return Json(p.parent_path().string()); })},
      {"plugin:path|basename", path_query([](const fs::path& p) { return Json(p.filename().string()); })},
      {"plugin:path|extname", path_query([](const fs::path& p) {
         auto ext = p.extension().string();
         // Gives the extension without its dot: log.txt gives txt, and a name without an extension
         // gives an empty string.
         return Json(ext.empty() ? ext : ext.substr(1));
       })},
      {"plugin:path|normalize", path_query([](const fs::path& p) { return Json(p.lexically_normal().string()); })},
      {"plugin:path|is_absolute", path_query([](const fs::path& p) { return Json(p.is_absolute()); })},

      {"plugin:http|fetch", http_fetch},

      {"plugin:deep-link|get_current",
       [](Call& call) {
         auto link = call.shell.current_deep_link();
         call.ok(link ? Json(*link) : Json(nullptr));
       }},
      {"plugin:deep-link|is_registered",
       [](Call& call) {
         auto protocol = text_arg(call.args, "protocol").value_or("");
         auto schemes = manifest::deep_link_schemes();
         bool known = std::find(schemes.begin(), schemes.end(), protocol) != schemes.end();
         // Answers true only when the protocol is among the manifest's schemes and the shell
         // reports the scheme as registered.
         call.ok(known && call.shell.url_scheme_registered());
       }},
      {"plugin:deep-link|register",
       [](Call& call) {
         auto protocol = text_arg(call.args, "protocol").value_or("");
         auto schemes = manifest::deep_link_schemes();
         // Only schemes listed in the manifest are accepted; register_url_scheme itself takes no
         // scheme argument.
         if (std::find(schemes.begin(), schemes.end(), protocol) == schemes.end())
           return call.error(fmt::format("the scheme {} is not configured", protocol));
         auto status = call.shell.register_url_scheme();
         if (!status) return call.error(status.error());
         call.ok();
       }},

      {"plugin:process|exit",
       [](Call& call) {
         // Answers first and only then asks the shell to exit, so the page receives its reply; a
         // missing code, or arguments that are not an object, exit with 0.
         const int code = call.args.is_object() ? call.args.value("code", 0) : 0;
         call.ok();
         call.shell.request_exit(code);
       }},
  };
  return table;
}

}  // namespace

void run_plugin_command(GtkShell& shell, WebWindow& caller, const std::string& key, const Json& args,
                        const Grant& grant, app::Reply reply) {
  const auto& table = handlers();
  auto it = table.find(key);
  // Unknown keys are answered with the dispatcher's not-found text.
  if (it == table.end()) return reply(fail(app::Dispatcher::not_found_text(key)));
  Call call{shell, caller, key, args, grant, std::move(reply)};
  try {
    // Json accessors throw on a mistyped member; such a throw becomes an invalid args answer,
    // unless the handler has already moved the reply out and left it empty.
    it->second(call);
  } catch (const std::exception& error) {
    // A value of the wrong type deep in the arguments.
    if (call.reply) call.error(fmt::format("invalid args for command `{}`: {}", key, error.what()));
  }
}

}  // namespace pelmora::shell
