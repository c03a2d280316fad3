/*
 * Converts between UTF-8 and Windows UTF-16 with two calls each. The first call, given no buffer,
 * returns the length needed, and the second fills a string of exactly that size.
 */
#include "core/wide_text.hpp"

#include <windows.h>

namespace pelmora::wide {

std::wstring widen(std::string_view utf8) {
  // Returned early because the conversion calls treat a zero input length as an error.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  int needed = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), needed);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  int needed = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), needed, nullptr, nullptr);
  return out;
}

}  // namespace pelmora::wide
