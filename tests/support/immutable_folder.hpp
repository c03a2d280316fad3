#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace pelmora::testing {

// Marks a folder immutable for the life of the object: nothing in it can be
// created, removed or renamed, not even by root, while its files stay
// readable. The tests run as root, so permission bits could not make such a
// write fail. Needs a file system with the flag (ext4, xfs, btrfs, tmpfs)
// and CAP_LINUX_IMMUTABLE; `held()` tells whether the flag was set, and
// `why_not()` why it was not.
class ImmutableFolder {
 public:
  explicit ImmutableFolder(const std::filesystem::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
    if (fd_ < 0) {
      why_not_ = "cannot open " + folder.string();
      return;
    }
    int flags = 0;
    if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
      why_not_ = "the file system keeps no inode flags";
      return;
    }
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0) {
      why_not_ = "the immutable flag needs CAP_LINUX_IMMUTABLE";
      return;
    }
    held_ = true;
  }
  ~ImmutableFolder() {
    if (held_) {
      int flags = 0;
      if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        (void)::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
      }
    }
    if (fd_ >= 0) ::close(fd_);
  }
  ImmutableFolder(const ImmutableFolder&) = delete;
  ImmutableFolder& operator=(const ImmutableFolder&) = delete;

  bool held() const { return held_; }
  const std::string& why_not() const { return why_not_; }

 private:
  int fd_;
  bool held_ = false;
  std::string why_not_;
};

}  // namespace pelmora::testing
