#pragma once

#include <webkit2/webkit2.h>

namespace pelmora::shell {

class GtkShell;

// Saves what the embedded pages download (an exported log, say) into the
// user's download folder under a name of its own, and tells the page how it
// went: "download://finished" with {url, path} or "download://failed" with
// {url, error}. Downloads of other pages are cancelled.
class Downloads {
 public:
  Downloads(GtkShell& shell, WebKitWebContext* context);
  ~Downloads();
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

 private:
  static void on_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);

  GtkShell& shell_;
  WebKitWebContext* context_;
  gulong started_handler_ = 0;
};

}  // namespace pelmora::shell
