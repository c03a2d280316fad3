/*
 * Replaces a file on POSIX by writing the new bytes to a temporary file in the same folder,
 * setting its permission bits, flushing it with fsync and renaming it over the target.
 * replace_file_atomically makes a unique temporary with mkostemp, and replace_file_through opens
 * one of the caller's naming. Both hand the open descriptor to finish_replacement, which closes it
 * in every case and unlinks the temporary when any step fails. replace_program_file first derives
 * the mode from the existing file.
 */
#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/os_error.hpp"

namespace pelmora::platform {
namespace {

Error os_error(int code) { return fail(os_error_message(code)); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write cut short by a signal is retried; a short write drops only what was written and
    // loops for the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Fills the open temporary file, flushes it and renames it over `file`.
Status finish_replacement(int fd, const std::string& temporary, const std::filesystem::path& file,
                          std::string_view bytes, mode_t mode) {
  Status status = write_all(fd, bytes);
  // The bits are set explicitly because mkostemp creates the file as 0600 and open's mode is
  // reduced by the umask.
  if (status && ::fchmod(fd, mode) != 0) status = os_error(errno);
  if (status && ::fsync(fd) != 0) status = os_error(errno);
  // The descriptor is closed even after a failure, but a close error is reported only when nothing
  // failed earlier, so the first error wins.
  if (::close(fd) != 0 && status) status = os_error(errno);
  if (status && ::rename(temporary.c_str(), file.c_str()) != 0) status = os_error(errno);
  // A failed rename also removes the temporary; after a successful rename that name no longer
  // exists.
  if (!status) ::unlink(temporary.c_str());
  return status;
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes, std::uint32_t mode) {
  // mkostemp rewrites the six trailing Xs in place, so it needs a writable, NUL-terminated copy:
  // /a/b.conf gets the temporary /a/b.conf.new- followed by six generated characters.
  std::string pattern = file.string() + ".new-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  return finish_replacement(fd, std::string(name.data()), file, bytes, static_cast<mode_t>(mode));
}

Status replace_file_through(const std::filesystem::path& temporary, const std::filesystem::path& file,
                            std::string_view bytes, std::uint32_t mode) {
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return os_error(errno);
  return finish_replacement(fd, temporary.string(), file, bytes, static_cast<mode_t>(mode));
}

Status replace_program_file(const std::filesystem::path& file, std::string_view bytes) {
  mode_t mode = 0755;
  // Only the permission bits (07777) are kept, with owner read and execute added: an existing 0644
  // file gives 0744, and a file that cannot be stat'ed falls back to 0755.
  if (struct stat info{}; ::stat(file.c_str(), &info) == 0) mode = (info.st_mode & 07777) | S_IRUSR | S_IXUSR;
  return replace_file_atomically(file, bytes, mode);
}

}  // namespace pelmora::platform
