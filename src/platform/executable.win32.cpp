#include "platform/executable.hpp"

#include <windows.h>

#include <string>

#include "platform/win32_text.hpp"

namespace pelmora::platform {

Result<std::filesystem::path> current_executable() {
  // Long paths need more than MAX_PATH: grow until the whole path fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail(win32::last_error_text());
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace pelmora::platform
