/*
 * POSIX half of OutputFile: both constructors open a descriptor kept in native_, write sends bytes
 * until all are out, and close releases it; the shared destructor and move assignment call close.
 */
#include "platform/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"
#include "platform/process.hpp"

namespace pelmora::platform {

Result<OutputFile> OutputFile::create(const std::filesystem::path& file, std::uint32_t mode) {
  // O_NOFOLLOW makes a symbolic link in the last place fail; the mode counts only for a new file,
  // less the umask.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return fail(os_error_text(errno));
  return OutputFile(fd);
}

Result<OutputFile> OutputFile::create_new(const std::filesystem::path& file, std::uint32_t mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
  if (fd < 0) return fail(os_error_text(errno));
  return OutputFile(fd);
}

Status OutputFile::write(std::string_view bytes) {
  if (native_ == kClosed) return fail(os_error_text(EBADF));
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked; the loop sends the rest and retries an interrupted
    // call.
    const ssize_t n = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status OutputFile::close() {
  if (native_ == kClosed) return {};
  const int fd = static_cast<int>(native_);
  // Marked closed first, so a later close does nothing even when this one fails.
  native_ = kClosed;
  if (::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

}  // namespace pelmora::platform
