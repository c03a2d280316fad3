/*
 * Prepares a scratch folder for an install and moves the unpacked release from it into the data
 * directory. StagingFolder::create wipes any leftover folder, then makes the root and its download
 * and unpacked subfolders; the destructor removes the root again. move_unpacked_files first lists
 * the unpacked tree, then makes its folders through ArchiveWriter and renames each file into
 * place.
 */
#include "tunnels/install_staging.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "platform/process.hpp"
#include "settings/app_dir.hpp"
#include "tunnels/archive/archive_writer.hpp"

namespace pelmora::tunnels {
namespace fs = std::filesystem;

Result<StagingFolder> StagingFolder::create(const fs::path& data_dir) {
  const fs::path root = data_dir / std::string(kName);
  std::error_code ec;
  // A missing root is not an error here; remove_all simply removes nothing.
  fs::remove_all(root, ec);
  if (ec) return fail(os_error_text(ec.value()));
  StagingFolder staging(root);
  // The root must come first, because create_directory makes no parent folders.
  for (const fs::path& folder : {root, staging.download(), staging.unpacked()}) {
    fs::create_directory(folder, ec);
    if (ec) return fail(os_error_text(ec.value()));
  }
  return staging;
}

StagingFolder::~StagingFolder() {
  // A moved-from folder has an empty root and removes nothing.
  if (root_.empty()) return;
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

Status move_unpacked_files(const fs::path& unpacked, const fs::path& data_dir, const fs::path& held_back) {
  // Listed first, then moved, so that the walk never sees its own moves.
  std::vector<std::pair<fs::path, bool>> entries;  // relative path, is a folder
  std::error_code ec;
  for (fs::recursive_directory_iterator it(unpacked, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path relative = it->path().lexically_relative(unpacked);
    if (it.depth() == 0) {
      const std::string top = relative.string();
      // Top-level names that the launcher keeps, and the staging folder's own name, are skipped
      // together with everything below them.
      if (settings::launcher_keeps(top) || top == StagingFolder::kName) {
        it.disable_recursion_pending();
        continue;
      }
    }
    // symlink_status does not follow links, so a link in the unpacked tree is neither followed nor
    // listed; only folders and regular files are listed.
    const auto type = it->symlink_status(ec).type();
    if (ec) break;
    if (type == fs::file_type::directory) entries.emplace_back(relative, true);
    else if (type == fs::file_type::regular && relative != held_back) entries.emplace_back(relative, false);
  }
  if (ec) return fail(os_error_text(ec.value()));

  ArchiveWriter folders(data_dir);
  for (const auto& [relative, is_folder] : entries) {
    // For a file, its parent folder is made first, so a file nested deeper than the folders listed
    // so far still has somewhere to go.
    if (auto made = folders.make_directory(is_folder ? relative : relative.parent_path()); !made) return made;
    if (is_folder) continue;
    // Because the staging folder lies inside the data directory, each move is a rename on one file
    // system, and it replaces an existing file of the same name.
    fs::rename(unpacked / relative, data_dir / relative, ec);
    if (ec) return fail(fmt::format("{}: {}", (data_dir / relative).string(), os_error_text(ec.value())));
  }
  return {};
}

}  // namespace pelmora::tunnels
