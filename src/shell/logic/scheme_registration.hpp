#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

// The system's record that links of a URL scheme open this program. On
// Windows: the URL-protocol keys under HKEY_CURRENT_USER\Software\Classes
// (what HKEY_CLASSES_ROOT shows the user). Elsewhere: a desktop entry with
// the scheme's handler type and the default in mimeapps.list
// (freedesktop.org).
namespace pelmora::shell {

#ifdef _WIN32
struct SchemeRegistration {
  std::string scheme;  // "pelmora"
  std::string display_name;
  std::filesystem::path executable;
  // Under HKEY_CURRENT_USER.
  std::string classes_key = "Software\\Classes";
};

// The command line that opens a link: the quoted executable and "%1".
std::string open_command(const SchemeRegistration& registration);
#else
struct SchemeRegistration {
  std::string scheme;                 // "pelmora"
  std::string desktop_file_name;      // "com.pm-dkz.app.desktop"
  std::string display_name;
  std::filesystem::path executable;
  std::filesystem::path data_home;    // $XDG_DATA_HOME
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME
};

// The desktop entry's text.
std::string desktop_entry_text(const SchemeRegistration& registration);

// mimeapps.list with this program as the scheme's default; other lines stay.
std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_file);
#endif

Status register_scheme(const SchemeRegistration& registration);
bool scheme_registered(const SchemeRegistration& registration);

// The registration for this process: the running executable, and on Linux
// the XDG folders from the environment.
Result<SchemeRegistration> scheme_registration_for(std::string_view scheme, std::string_view identifier,
                                                   std::string_view display_name);

}  // namespace pelmora::shell
