#include "platform/output_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/win32_handle.hpp"
#include "platform/win32_text.hpp"

namespace pelmora::platform {
namespace {

HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

// The file is opened without following a reparse point in its last place
// (a symbolic link or a junction), then truncated, so that nothing the link
// points at is ever written.
Result<OutputFile> OutputFile::create(const std::filesystem::path& file, std::uint32_t) {
  win32::Handle out(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) return fail(win32::last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(out.get(), &info)) return fail(win32::last_error_text());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(win32::error_text(ERROR_CANT_ACCESS_FILE));
  if (!::SetEndOfFile(out.get())) return fail(win32::last_error_text());
  return OutputFile(reinterpret_cast<std::intptr_t>(out.release()));
}

// CREATE_NEW fails on any entry of that name, a reparse point included.
Result<OutputFile> OutputFile::create_new(const std::filesystem::path& file, std::uint32_t) {
  win32::Handle out(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) return fail(win32::last_error_text());
  return OutputFile(reinterpret_cast<std::intptr_t>(out.release()));
}

Status OutputFile::write(std::string_view bytes) {
  if (native_ == kClosed) return fail(win32::error_text(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_of(native_), bytes.data(), chunk, &written, nullptr)) return fail(win32::last_error_text());
    bytes.remove_prefix(written);
  }
  return {};
}

Status OutputFile::close() {
  if (native_ == kClosed) return {};
  const HANDLE handle = handle_of(native_);
  native_ = kClosed;
  if (!::CloseHandle(handle)) return fail(win32::last_error_text());
  return {};
}

}  // namespace pelmora::platform
