/*
 * Writes and checks the per-user registry values that make a URL scheme open the running program
 * on Windows. values_of lists four string values under the scheme's key; register_scheme writes
 * them in that order, while scheme_registered reads each one back. open_command builds the command
 * line that the shell runs, with the opened URL as its one argument.
 */
#include "shell/logic/scheme_registration.hpp"

#include <fmt/format.h>

#include "platform/executable.hpp"
#include "platform/win32_registry.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::shell {
namespace {

using platform::win32::widen;

// The values that make `scheme` a URL protocol opened by this program, as
// (subkey, value name, data); an empty name is the key's default value.
struct Value {
  std::wstring subkey, name, data;
};

// The list order is the write order, so a write that fails partway leaves the earlier values in
// place.
std::vector<Value> values_of(const SchemeRegistration& r) {
  const std::wstring command = widen(open_command(r));
  return {
      {L"", L"", widen(fmt::format("URL:{}", r.display_name))},
      {L"", L"URL Protocol", L""},
      {L"\\DefaultIcon", L"", L"\"" + r.executable.wstring() + L"\",0"},
      {L"\\shell\\open\\command", L"", command},
  };
}

std::wstring scheme_key(const SchemeRegistration& r) { return widen(r.classes_key + "\\" + r.scheme); }

}  // namespace

std::string open_command(const SchemeRegistration& r) {
  // For an executable at C:\App\p.exe this gives "C:\App\p.exe" "%1"; the shell puts the URL in
  // place of %1, quoted so that spaces stay one argument.
  return fmt::format("\"{}\" \"%1\"", platform::win32::narrow(r.executable.wstring()));
}

Status register_scheme(const SchemeRegistration& r) {
  const std::wstring key = scheme_key(r);
  // Stops at the first failed write and returns that failure; later values are not attempted.
  for (const auto& value : values_of(r))
    if (auto written = platform::win32::set_user_string(key + value.subkey, value.name, value.data); !written)
      return written;
  return {};
}

bool scheme_registered(const SchemeRegistration& r) {
  const std::wstring key = scheme_key(r);
  for (const auto& value : values_of(r)) {
    auto read = platform::win32::user_string(key + value.subkey, value.name);
    // A value that cannot be read, is absent or holds other data (say, another program's command)
    // counts as unregistered, so registering again overwrites it.
    if (!read || !*read || **read != value.data) return false;
  }
  return true;
}

Result<SchemeRegistration> scheme_registration_for(std::string_view scheme, std::string_view,
                                                   std::string_view display_name) {
  // The registration always names the executable of the process that calls this.
  auto executable = platform::current_executable();
  if (!executable) return fail(fmt::format("cannot find the running program: {}", executable.error()));
  return SchemeRegistration{std::string(scheme), std::string(display_name), *executable};
}

}  // namespace pelmora::shell
