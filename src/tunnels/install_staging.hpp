#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::tunnels {

// The folder inside the data directory where an install downloads and
// unpacks a release before anything of it replaces the working client. It
// starts empty (what an interrupted run left is removed first) and goes,
// with everything in it, when the object goes.
class StagingFolder {
 public:
  static constexpr std::string_view kName = ".frpc-install";

  static Result<StagingFolder> create(const std::filesystem::path& data_dir);

  StagingFolder(StagingFolder&& other) noexcept : root_(std::move(other.root_)) { other.root_.clear(); }
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  ~StagingFolder();

  // Where the archive is downloaded to, and where it is unpacked.
  std::filesystem::path download() const { return root_ / "download"; }
  std::filesystem::path unpacked() const { return root_ / "unpacked"; }

 private:
  explicit StagingFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

// Moves the folders and files below `unpacked` into the data directory,
// each file replacing one of the same name, except `held_back` (relative to
// `unpacked`). What the launcher keeps there is never replaced: such names
// are left out. Never moves through a symbolic link in the data directory.
// The error is the operating system's text.
Status move_unpacked_files(const std::filesystem::path& unpacked, const std::filesystem::path& data_dir,
                           const std::filesystem::path& held_back);

}  // namespace pelmora::tunnels
