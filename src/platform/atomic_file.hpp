#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::platform {

// Writes `bytes` to a fresh file beside `file`, flushes it to disk with the
// permission bits `mode`, and renames it over `file`: a reader sees the old
// contents or the new, never a part. Windows keeps no permission bits. The
// error is the operating system's text.
Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes, std::uint32_t mode);

// The same through a temporary file of the caller's naming, which is
// created (or truncated) and removed again when anything fails.
Status replace_file_through(const std::filesystem::path& temporary, const std::filesystem::path& file,
                            std::string_view bytes, std::uint32_t mode);

// Replaces a program file the same way, keeping its permission bits (or
// 0755 for a new file) and making sure its owner may run it.
Status replace_program_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace pelmora::platform
