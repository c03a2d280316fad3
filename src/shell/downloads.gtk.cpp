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
  std::string path;
  std::string error;
};

DownloadState* state_of(WebKitDownload* download) {
  return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), kStateKey));
}

// The user's download folder (XDG), else ~/Downloads.
fs::path download_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir != nullptr && *dir != '\0')
    return dir;
  return fs::path(g_get_home_dir()) / "Downloads";
}

}  // namespace

Downloads::Downloads(GtkShell& shell, WebKitWebContext* context) : shell_(shell), context_(context) {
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
  g_object_set_data_full(G_OBJECT(download), kStateKey, state,
                         [](gpointer p) { delete static_cast<DownloadState*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  DownloadState* state = state_of(download);
  if (state == nullptr) return FALSE;
  const fs::path folder = download_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  auto target = fs::is_directory(folder, ec)
                    ? claim_download_path(folder, safe_download_name(suggested != nullptr ? suggested : ""))
                    : Result<fs::path>(fail("cannot create the download folder " + folder.string()));
  if (!target) {
    state->error = target.error();
    webkit_download_cancel(download);
    return TRUE;
  }
  state->path = target->string();
  // The empty file just claimed is the download's to overwrite.
  webkit_download_set_allow_overwrite(download, TRUE);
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
  if (state->error.empty() && state->path.empty()) state->error = "download failed";
  if (state->error.empty()) {
    downloads->shell_.deliver_to(state->label, "download://finished", Json{{"url", state->url}, {"path", state->path}});
  } else {
    // The file claimed for it goes when nothing was written into it.
    std::error_code ec;
    if (!state->path.empty() && fs::is_regular_file(fs::symlink_status(state->path, ec)) &&
        fs::file_size(state->path, ec) == 0 && !ec)
      fs::remove(state->path, ec);
    downloads->shell_.deliver_to(state->label, "download://failed", Json{{"url", state->url}, {"error", state->error}});
  }
  g_object_set_data(G_OBJECT(download), kStateKey, nullptr);
}

}  // namespace pelmora::shell
