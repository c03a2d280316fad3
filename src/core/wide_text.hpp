#pragma once

// UTF-8 and the UTF-16 of the Windows API, for the Windows code; invalid
// sequences become U+FFFD.
#include <string>
#include <string_view>

namespace pelmora::wide {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace pelmora::wide
