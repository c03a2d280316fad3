#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::platform {

// A file opened for writing from its start, closed when the object goes.
// Errors are the operating system's texts.
class OutputFile {
 public:
  // Creates the file, or truncates one that exists, with the permission
  // bits `mode` for a new one (Windows keeps none). A symbolic link in the
  // last place is not followed: the call fails.
  static Result<OutputFile> create(const std::filesystem::path& file, std::uint32_t mode = 0644);
  // Creates a new file only: any entry of that name, a dangling symbolic
  // link included, makes the call fail.
  static Result<OutputFile> create_new(const std::filesystem::path& file, std::uint32_t mode = 0644);

  OutputFile(OutputFile&& other) noexcept : native_(other.native_) { other.native_ = kClosed; }
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status write(std::string_view bytes);
  // Closes the file, reporting what the close finds (a full disk, say).
  Status close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit OutputFile(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kClosed;  // a descriptor here, a HANDLE on Windows
};

}  // namespace pelmora::platform
