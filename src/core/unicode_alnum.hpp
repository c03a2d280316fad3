#pragma once

namespace pelmora {

// True for a letter or digit of Unicode beyond ASCII, the same on every
// system: the C library's UTF-8 tables here, a table generated from them on
// systems whose C library classifies UTF-16 units only.
bool is_unicode_alnum(char32_t point);

}  // namespace pelmora
