/*
 * Follows each download of the shell's web context from start to end. on_started cancels downloads
 * not begun by a local page and ties a DownloadState to the rest. on_decide_destination asks the
 * starting window's glue for a target path, and on_failed keeps the first error. on_finished,
 * which also ends failed and cancelled downloads, reports to that window's glue and drops the
 * state. The window is held by label and looked up again each time, so one closed in the meantime
 * is simply not found.
 */
#include "shell/downloads.hpp"

#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/logic/download_target.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

constexpr const char* kStateKey = "pelmora-download";

// What the shell keeps about one download until it ends.
struct DownloadState {
  std::string label;  // the window whose page started it
  std::string url;
  fs::path path;
  std::string error;
};

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

}  // namespace

Downloads::Downloads(GtkShell& shell, WebKitWebContext* context) : shell_(shell), context_(context) {
  // The handler id is kept so the destructor can disconnect it, since the context may outlive this
  // object.
  started_handler_ = g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

Downloads::~Downloads() {
  if (started_handler_ != 0) g_signal_handler_disconnect(context_, started_handler_);
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  WebWindow* window = downloads->shell_.window_for_view(webkit_download_get_web_view(download));
  if (window == nullptr || !window->page_is_local()) {
    webkit_download_cancel(download);
    return;
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  auto* state = new DownloadState{window->label(), uri != nullptr ? uri : "", {}, {}};
  // The state is deleted with the download, or when on_finished clears the key.
  g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
  DownloadState* state = state_of(download);
  if (state == nullptr) return FALSE;
  WebWindow* window = static_cast<Downloads*>(self)->shell_.web_window(state->label);
  auto target = window != nullptr ? window->glue().download_target(state->url, suggested != nullptr ? suggested : "")
                                  : Result<fs::path>(fail("the window of the download is gone"));
  // The error is stored before cancelling, so the failure that the cancel brings does not replace
  // it: on_failed keeps only the first error.
  if (!target) {
    state->error = target.error();
    webkit_download_cancel(download);
    return TRUE;
  }
  state->path = *target;
  // The empty file just claimed is the download's to overwrite.
  webkit_download_set_allow_overwrite(download, TRUE);
  // WebKit takes the destination as a file URI, not a path.
  gchar* uri = g_filename_to_uri(state->path.c_str(), nullptr, nullptr);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer) {
  DownloadState* state = state_of(download);
  if (state != nullptr && state->error.empty())
    state->error = error != nullptr && error->message != nullptr ? error->message : "download failed";
}

// Also the end of a failed or cancelled download.
void Downloads::on_finished(WebKitDownload* download, gpointer self) {
  auto* downloads = static_cast<Downloads*>(self);
  DownloadState* state = state_of(download);
  if (state == nullptr) return;
  if (WebWindow* window = downloads->shell_.web_window(state->label))
    window->glue().download_finished(state->url, state->path, state->error);
  // Clearing the key deletes the state, so any later signal for this download finds none and does
  // nothing.
  g_object_set_data(G_OBJECT(download), kStateKey, nullptr);
}

}  // namespace pelmora::shell
