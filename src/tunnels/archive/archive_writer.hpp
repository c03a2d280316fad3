#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "tunnels/archive/byte_pieces.hpp"

namespace pelmora::tunnels {

// The relative path that an archive member's name stands for. "\" counts as
// "/", "." parts are dropped; empty names, absolute paths, drive letters,
// ":", NUL and any ".." part are refused. An empty result means the target
// folder itself (a name such as "./").
Result<std::filesystem::path> member_path(std::string_view name);

// Mode bits that make a member executable for someone.
inline constexpr unsigned kAnyExecute = 0111;

// Writes archive members below one folder: only folders and regular files,
// never through a symbolic link that already exists there.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(std::filesystem::path root) : root_(std::move(root)) {}

  Status make_directory(const std::filesystem::path& relative);
  // Creates or overwrites the file and has `fill` write its contents to the
  // sink it is given; `executable` gives it mode 0755, else 0644.
  Status write_file(const std::filesystem::path& relative, bool executable,
                    const std::function<Status(const PieceSink&)>& fill);

 private:
  // Creates the folders of `relative` below the root, refusing links and
  // non-folders on the way.
  Status make_folders(const std::filesystem::path& relative);

  std::filesystem::path root_;
};

}  // namespace pelmora::tunnels
