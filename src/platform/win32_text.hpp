#pragma once

// Text at the boundary of the Windows API: the launcher speaks UTF-8, the
// wide API UTF-16. Used by the Windows backends only.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/wide_text.hpp"

namespace pelmora::platform::win32 {

using wide::narrow;
using wide::widen;

// A path from UTF-8 text and back (the narrow path constructor of the C++
// library takes the ANSI code page on Windows).
std::filesystem::path path_from_utf8(std::string_view utf8);

// The system's description of a Windows error code in UTF-8, without the
// line break it ends with.
std::string error_message(std::uint32_t code);

// "<description> (os error <code>)".
std::string error_text(std::uint32_t code);

// error_text(GetLastError()).
std::string last_error_text();

// One argument of a command line, quoted so that CommandLineToArgvW and the
// C runtime read it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace pelmora::platform::win32
