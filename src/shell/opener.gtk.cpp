/*
 * Opens an address with the desktop's default handler through GIO. A failure becomes a failed
 * Status carrying the GError's message, which is freed here.
 */
#include "shell/opener.hpp"

#include <gio/gio.h>

#include <string>

namespace pelmora::shell {

Status open_external_url(std::string_view url) {
  GError* error = nullptr;
  const std::string text(url);
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string message = error != nullptr ? error->message : "cannot open the address";
    if (error != nullptr) g_error_free(error);
    return fail(message);
  }
  return {};
}

}  // namespace pelmora::shell
