/*
 * Maps archive member names to relative paths and writes folders and regular files under a root.
 * Each component that already exists is checked with symlink_status, so writing stops at an
 * existing link or at an entry of the wrong type instead of following or replacing it. write_file
 * creates the parent folders, streams the contents through the caller's fill, closes the file and
 * then sets its mode.
 */
#include "tunnels/archive/archive_writer.hpp"

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"

namespace pelmora::tunnels {
namespace fs = std::filesystem;

Result<fs::path> member_path(std::string_view name) {
  if (name.empty()) return fail("empty member name");
  if (name.find('\0') != std::string_view::npos) return fail(fmt::format("member name holds NUL: {}", name));
  std::string text(name);
  // Backslashes become slashes before any check, so "a\..\b" is refused like "a/../b".
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.front() == '/') return fail(fmt::format("absolute member path: {}", name));
  if (text.find(':') != std::string::npos) return fail(fmt::format("member path holds a drive or stream mark: {}", name));
  fs::path out;
  std::size_t start = 0;
  // The <= bound lets the part after the last slash run; "a//./b/" yields a/b, while any ".." part
  // fails even when the result would stay inside.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string::npos) slash = text.size();
    std::string_view part(text.data() + start, slash - start);
    if (part == "..") return fail(fmt::format("member path leaves the target folder: {}", name));
    if (!part.empty() && part != ".") out /= fs::path(std::string(part));
    start = slash + 1;
  }
  return out;
}

Status ArchiveWriter::make_folders(const fs::path& relative) {
  fs::path at = root_;
  for (const auto& part : relative) {
    at /= part;
    std::error_code ec;
    auto status = fs::symlink_status(at, ec);
    // A lookup error other than not found fails the walk; not found means the folder is created.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return fail(fmt::format("{}: {}", at.string(), os_error_text(ec.value())));
    if (status.type() == fs::file_type::not_found) {
      if (!fs::create_directory(at, ec) && ec) return fail(fmt::format("{}: {}", at.string(), os_error_text(ec.value())));
      continue;
    }
    if (status.type() == fs::file_type::symlink)
      return fail(fmt::format("{}: refusing to write through a symbolic link", at.string()));
    if (status.type() != fs::file_type::directory)
      return fail(fmt::format("{}: exists and is not a folder", at.string()));
  }
  return {};
}

Status ArchiveWriter::make_directory(const fs::path& relative) { return make_folders(relative); }

Status ArchiveWriter::write_file(const fs::path& relative, bool executable,
                                 const std::function<Status(const PieceSink&)>& fill) {
  // An empty path would make the root itself the file.
  if (relative.empty()) return fail("a file member names the target folder itself");
  if (auto status = make_folders(relative.parent_path()); !status) return status;
  fs::path target = root_ / relative;
  std::error_code ec;
  auto status = fs::symlink_status(target, ec);
  if (status.type() == fs::file_type::symlink)
    return fail(fmt::format("{}: refusing to write through a symbolic link", target.string()));
  if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
    return fail(fmt::format("{}: exists and is not a regular file", target.string()));
  auto located = [&](const std::string& error) { return fail(fmt::format("{}: {}", target.string(), error)); };
  {
    auto out = platform::OutputFile::create(target);
    if (!out) return located(out.error());
    // A failure of fill comes back unchanged, without the target path in front.
    if (auto filled = fill([&](std::string_view piece) { return out->write(piece); }); !filled) return filled;
    if (auto closed = out->close(); !closed) return located(closed.error());
  }
  using fs::perms;
  // The mode is 0644, or 0755 when executable, and it replaces whatever an overwritten file had.
  perms mode = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  if (executable) mode |= perms::owner_exec | perms::group_exec | perms::others_exec;
  fs::permissions(target, mode, fs::perm_options::replace, ec);
  if (ec) return located(os_error_text(ec.value()));
  return {};
}

}  // namespace pelmora::tunnels
