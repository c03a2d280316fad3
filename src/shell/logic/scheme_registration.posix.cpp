/*
 * Registers this program as the handler of a URL scheme the freedesktop way. A desktop entry in
 * the data home's applications folder names the scheme's x-scheme-handler type, and mimeapps.list
 * in the config home points that type at the entry. register_scheme writes both files, each only
 * when its text differs. scheme_registered rebuilds both texts and compares them with the files,
 * so it is true only when registering again would change nothing. scheme_registration_for fills in
 * the running executable and the XDG folders.
 */
#include "shell/logic/scheme_registration.hpp"

#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "platform/desktop_entry.hpp"
#include "platform/folders.hpp"
#include "platform/whole_file.hpp"

namespace pelmora::shell {
namespace fs = std::filesystem;
namespace {

Result<std::string> read_text(const fs::path& file) {
  auto text = platform::read_whole_file(file);
  if (!text) return fail("cannot read " + file.string());
  return text;
}

// The file a path names: the target of a symbolic link there (users keep
// their mimeapps.list in a folder of dotfiles), so that the link stays.
fs::path through_links(const fs::path& file) {
  std::error_code ec;
  // A path that is not a symbolic link, or whose status cannot be read, is used as it is.
  if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
  fs::path target = fs::weakly_canonical(file, ec);
  // Falls back to the link's own path when resolving it fails.
  return ec ? file : target;
}

// Writes `text` unless the file holds it already.
Status write_text(const fs::path& path, const std::string& text) {
  const fs::path file = through_links(path);
  // An unchanged file is left as it is, so registering again writes nothing.
  if (auto existing = platform::read_whole_file(file); existing && *existing == text) return {};
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  // A reader (the desktop's menu, the handler lookup) never sees half a file.
  if (auto written = platform::replace_file_atomically(file, text, 0644); !written)
    return fail(fmt::format("cannot write {}: {}", file.string(), written.error()));
  return {};
}

std::string mime_type_of(std::string_view scheme) { return fmt::format("x-scheme-handler/{}", scheme); }

}  // namespace

std::string desktop_entry_text(const SchemeRegistration& r) {
  return fmt::format(
      "[Desktop Entry]\nType=Application\nName={}\nExec={} %u\nTerminal=false\nNoDisplay=true\n"
      "MimeType={};\nCategories=Network;\n",
      r.display_name, platform::desktop_entry::exec_value({r.executable.string()}), mime_type_of(r.scheme));
}

std::string with_default_handler(std::string_view mimeapps, std::string_view mime_type, std::string_view desktop_file) {
  // Rebuilds the file line by line. Inside [Default Applications], the first line for the mime
  // type is replaced by the entry and any later ones are dropped. When that section has no such
  // line, the entry goes at the end of the section.
  std::vector<std::string> lines;
  std::istringstream in{std::string(mimeapps)};
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string entry = fmt::format("{}={}", mime_type, desktop_file);
  const std::string key = fmt::format("{}=", mime_type);

  bool in_defaults = false, written = false;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line.front() == '[') {
      // Leaving the defaults section without having written the entry puts it there, just before
      // the next section's header.
      if (in_defaults && !written) out.push_back(entry), written = true;
      in_defaults = line == "[Default Applications]";
      out.push_back(line);
      continue;
    }
    if (in_defaults && line.rfind(key, 0) == 0) {
      if (!written) out.push_back(entry), written = true;
      continue;
    }
    out.push_back(line);
  }
  // The entry is still unwritten only if the file ended inside the defaults section, where it is
  // appended, or if the file has no such section. In that case a new section follows a blank line:
  // "[Added Associations]" alone gives that header, a blank line, "[Default Applications]" and the
  // entry.
  if (!written) {
    if (!in_defaults) {
      if (!out.empty() && !out.back().empty()) out.emplace_back();
      out.emplace_back("[Default Applications]");
    }
    out.push_back(entry);
  }
  std::string text;
  // Every line ends with a newline, so a file without a final newline differs from the rebuilt
  // text, and scheme_registered reports it as unregistered.
  for (const auto& line : out) text += line + "\n";
  return text;
}

Status register_scheme(const SchemeRegistration& r) {
  const fs::path entry = r.data_home / "applications" / r.desktop_file_name;
  // The desktop entry is written before mimeapps.list points at it. A failure here stops the call
  // before mimeapps.list is touched.
  if (auto status = write_text(entry, desktop_entry_text(r)); !status) return status;
  const fs::path mimeapps = r.config_home / "mimeapps.list";
  auto existing = read_text(mimeapps);
  // A missing or unreadable mimeapps.list counts as empty, which yields a file holding only the
  // defaults section and the entry.
  return write_text(mimeapps, with_default_handler(existing ? *existing : "", mime_type_of(r.scheme), r.desktop_file_name));
}

bool scheme_registered(const SchemeRegistration& r) {
  auto entry = read_text(r.data_home / "applications" / r.desktop_file_name);
  auto mimeapps = read_text(r.config_home / "mimeapps.list");
  if (!entry || *entry != desktop_entry_text(r) || !mimeapps) return false;
  return with_default_handler(*mimeapps, mime_type_of(r.scheme), r.desktop_file_name) == *mimeapps;
}

Result<SchemeRegistration> scheme_registration_for(std::string_view scheme, std::string_view identifier,
                                                   std::string_view display_name) {
  std::error_code ec;
  // The running executable is found by reading the /proc/self/exe link. Failing to read it is an
  // error.
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(fmt::format("cannot find the running program: {}", ec.message()));
  auto data = platform::local_data_dir();
  if (!data) return std::move(data).take_error();
  auto config = platform::config_dir();
  if (!config) return std::move(config).take_error();
  return SchemeRegistration{std::string(scheme), fmt::format("{}.desktop", identifier), std::string(display_name),
                            executable, *data, *config};
}

}  // namespace pelmora::shell
