/*
 * Answers the page's notification commands on the GTK desktop through libnotify. The permission
 * queries get fixed answers, and notify and show both post one desktop notification built from the
 * call's title and body. The body is passed through notification_body together with whether the
 * service reads markup, which is asked of the service once per process and then kept.
 */
#include <libnotify/notify.h>

#include <string>
#include <string_view>

#include "shell/gtk_plugins.hpp"
#include "shell/logic/manifest.hpp"
#include "shell/logic/notification_text.hpp"
#include "shell/logic/plugin_args.hpp"

namespace pelmora::shell {
namespace {

// Whether the notification service reads bodies as markup; asked once.
bool service_reads_markup() {
  // A function-local static, so the capability list is fetched on the first call only; later calls
  // return the stored answer even if the service changes.
  static const bool reads = [] {
    bool found = false;
    GList* caps = notify_get_server_caps();
    for (GList* cap = caps; cap != nullptr; cap = cap->next)
      if (cap->data != nullptr && std::string_view(static_cast<const char*>(cap->data)) == "body-markup") found = true;
    // The caller owns both the list and each capability string, so g_list_free_full with g_free
    // releases them all once the scan is done.
    g_list_free_full(caps, g_free);
    return found;
  }();
  return reads;
}

void notify(PluginCall& call) {
  const Json& options = options_of(call.args);
  const std::string title = text_arg(options, "title").value_or("");
  // libnotify is set up on first use, with the package description as the application name; later
  // calls skip this step.
  if (!notify_is_initted()) notify_init(std::string(manifest::package().description).c_str());
  const std::string body = notification_body(text_arg(options, "body").value_or(""), service_reads_markup());
  // An empty body is passed as null, so the notification shows its title alone.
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

}  // namespace

// The desktop's notification service asks the user nothing: permission is
// always granted.
void add_notification_plugin(PluginTable& table) {
  auto constant = [](Json value) { return [value](PluginCall& call) { call.ok(value); }; };
  table.add("plugin:notification|is_permission_granted", constant(true));
  table.add("plugin:notification|request_permission", constant("granted"));
  table.add("plugin:notification|permission_state", constant("granted"));
  table.add("plugin:notification|notify", notify);
  table.add("plugin:notification|show", notify);
}

}  // namespace pelmora::shell
