#include "platform/atomic_file.hpp"

#include <windows.h>

#include <atomic>
#include <string>

#include <fmt/format.h>

#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

Error last_error() { return fail(win32::error_message(::GetLastError())); }

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return {};
}

// A name beside `file` that no other writer of this or another process
// picks at the same time.
std::wstring temporary_name(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  return file.wstring() + win32::widen(fmt::format(".new-{}-{}", ::GetCurrentProcessId(), counter.fetch_add(1)));
}

// Fills `temporary` (made with `disposition`) and moves it in place of
// `file`. Windows keeps no permission bits: the mode is for the other
// systems. Not ReplaceFileW: it takes the old file away before the new one
// arrives (under Wine a reader finds no file in between), where a rename
// over the old file leaves it to a reader whole, old or new.
Status replace_through(const std::wstring& temporary, const std::filesystem::path& file, std::string_view bytes,
                       DWORD disposition) {
  const std::wstring target = file.wstring();
  {
    win32::Handle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    if (!out) return last_error();
    Status status = write_all(out.get(), bytes);
    if (status && !::FlushFileBuffers(out.get())) status = last_error();
    if (!status) {
      out.reset();
      ::DeleteFileW(temporary.c_str());
      return status;
    }
  }
  const BOOL moved =
      ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!moved) {
    Error error = last_error();
    ::DeleteFileW(temporary.c_str());
    return error;
  }
  return {};
}

}  // namespace

Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes, std::uint32_t) {
  return replace_through(temporary_name(file), file, bytes, CREATE_NEW);
}

Status replace_file_through(const std::filesystem::path& temporary, const std::filesystem::path& file,
                            std::string_view bytes, std::uint32_t) {
  return replace_through(temporary.wstring(), file, bytes, CREATE_ALWAYS);
}

// Program files need no permission to run on Windows.
Status replace_program_file(const std::filesystem::path& file, std::string_view bytes) {
  return replace_file_atomically(file, bytes, 0);
}

}  // namespace pelmora::platform
