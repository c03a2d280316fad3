#pragma once

#include <filesystem>
#include <string_view>

#include <sys/types.h>

#include "core/result.hpp"

namespace pelmora::platform {

// A file opened for writing from its start, closed when the object goes.
// Errors are the operating system's texts.
class OutputFile {
 public:
  // Creates the file, or truncates one that exists, with `mode` for a new one.
  static Result<OutputFile> create(const std::filesystem::path& file, mode_t mode = 0644);

  OutputFile(OutputFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status write(std::string_view bytes);
  // Closes the file, reporting what the close finds (a full disk, say).
  Status close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace pelmora::platform
