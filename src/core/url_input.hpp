#pragma once

#include <string>
#include <string_view>

namespace pelmora::url_input {

// An address as browsers and the shell read what they are given: leading and
// trailing spaces and C0 controls dropped, tabs and line breaks removed
// wherever they are. Both the shell's URL parser and the masking of printed
// links start from this form, so they agree on what is a link.
std::string cleaned(std::string_view text);

}  // namespace pelmora::url_input
