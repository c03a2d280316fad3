#pragma once

#include <string>
#include <string_view>

namespace pelmora {

// application/x-www-form-urlencoded encoding of one value: letters,
// digits and "*-._" stay, a space becomes "+", every other byte "%XX".
std::string form_url_encode(std::string_view text);

// application/x-www-form-urlencoded decoding of one value: "+" is a space,
// "%" and two hex digits (a leading "+" accepted) a byte; a "%" with a bad
// pair is kept with the pair, a "%" near the end is kept and ends the text.
// Invalid UTF-8 in the result becomes U+FFFD.
std::string form_url_decode(std::string_view text);

}  // namespace pelmora
