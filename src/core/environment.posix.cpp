/*
 * Supplies the POSIX side of the environment copy: entries come from `environ`, and names match
 * exactly with case kept. `find_program` searches the launcher's own PATH copy for an executable
 * regular file.
 */
#include <unistd.h>

#include <system_error>

#include "core/environment.hpp"
#include "core/environment_system.hpp"

extern char** environ;

namespace pelmora::environment {

namespace os {

std::vector<std::string> process_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

bool same_name(std::string_view a, std::string_view b) { return a == b; }

std::string name_key(std::string_view name) { return std::string(name); }

}  // namespace os

std::optional<std::filesystem::path> find_program(std::string_view name) {
  // A name containing "/" is a path, not a program name, so no search is done.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::string_view path_list;
  const auto path = get("PATH");
  if (path) path_list = *path;
  while (!path_list.empty()) {
    auto colon = path_list.find(':');
    std::string_view folder = path_list.substr(0, colon);
    // Empty and relative folders are skipped, so the current directory is never searched; for
    // "/usr/bin::bin:/bin" only /usr/bin and /bin are tried.
    if (!folder.empty() && folder.front() == '/') {
      std::filesystem::path candidate = std::filesystem::path(folder) / name;
      std::error_code ec;
      // The error-code overload keeps unreadable folders from throwing, and `access` with X_OK
      // requires execute permission.
      if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace pelmora::environment
