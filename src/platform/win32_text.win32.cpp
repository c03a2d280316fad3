/*
 * Converts text at the Windows boundary. Paths are built from widened UTF-8, so they are not read
 * in the ANSI code page. Windows error codes become UTF-8 messages, and arguments are quoted for
 * command lines.
 */
#include "platform/win32_text.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace pelmora::platform::win32 {

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string error_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW allocated the buffer itself, so the buffer is freed with LocalFree whether or
  // not any text came back.
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code the system has no text for is reported by its number alone.
  if (text.empty()) return fmt::format("Unknown error {}", code);
  return narrow(text);
}

std::string error_text(std::uint32_t code) { return fmt::format("{} (os error {})", error_message(code), code); }

std::string last_error_text() { return error_text(::GetLastError()); }

std::wstring quote_argument(std::wstring_view argument) {
  // A non-empty argument with no blank, tab, newline, vertical tab or quote passes unchanged. An
  // empty argument becomes a pair of quotes.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  // Backslashes are literal unless they come before a quote: then each one
  // is doubled, and the quote itself takes one more.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') quoted.append(backslashes * 2 + 1, L'\\');
    else quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

}  // namespace pelmora::platform::win32
