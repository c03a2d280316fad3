#include <windows.h>

#include <cwchar>
#include <system_error>

#include "core/environment.hpp"
#include "core/environment_system.hpp"
#include "core/wide_text.hpp"

namespace pelmora::environment {

namespace os {

// The system keeps the environment in UTF-16; the C library's narrow copy
// would be in the ANSI code page.
std::vector<std::string> process_entries() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1)
    entries.push_back(wide::narrow(entry));
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  return entries;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  const std::wstring wa = wide::widen(a), wb = wide::widen(b);
  return ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

// The ordinal upper-case mapping, the one CompareStringOrdinal applies
// when it ignores case.
std::string name_key(std::string_view name) {
  std::wstring wide_name = wide::widen(name);
  if (!wide_name.empty())
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide_name.data(), static_cast<int>(wide_name.size()),
                    wide_name.data(), static_cast<int>(wide_name.size()), nullptr, nullptr, 0);
  return wide::narrow(wide_name);
}

}  // namespace os

// A program file of that exact name (with its extension) in an absolute
// folder of PATH; folders are separated by ";" on Windows.
std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos) return std::nullopt;
  const std::wstring wide_name = wide::widen(name);
  std::string_view path_list;
  const auto path = get("PATH");
  if (path) path_list = *path;
  while (!path_list.empty()) {
    auto semicolon = path_list.find(';');
    const std::filesystem::path folder(wide::widen(path_list.substr(0, semicolon)));
    if (folder.is_absolute()) {
      std::filesystem::path candidate = folder / wide_name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    if (semicolon == std::string_view::npos) break;
    path_list.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

}  // namespace pelmora::environment
