/*
 * Checks that the ascii helpers classify and change case only for the ASCII codes. It loops over
 * all 256 byte values, so that no byte above 0x7f counts as a letter or digit or changes case,
 * whatever the locale says.
 */
#include "core/ascii.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pelmora {
namespace {

// Every byte, also those above 0x7f that a locale may call letters.
TEST(Ascii, ClassesAndCaseCoverOnlyAscii) {
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    const bool upper = i >= 'A' && i <= 'Z', lower = i >= 'a' && i <= 'z', digit = i >= '0' && i <= '9';
    EXPECT_EQ(ascii::is_alpha(c), upper || lower) << i;
    EXPECT_EQ(ascii::is_digit(c), digit) << i;
    EXPECT_EQ(ascii::is_alnum(c), upper || lower || digit) << i;
    EXPECT_EQ(ascii::is_hex_digit(c), digit || (i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F')) << i;
    // Case shifts by the fixed distance 32 between 'A' and 'a', and only for letters.
    EXPECT_EQ(ascii::to_lower(c), upper ? static_cast<char>(i + 32) : c) << i;
    EXPECT_EQ(ascii::to_upper(c), lower ? static_cast<char>(i - 32) : c) << i;
  }
  EXPECT_EQ(ascii::lower("Content-TYPE \xc3\x84"), "content-type \xc3\x84");
  EXPECT_EQ(ascii::upper("tcp6 \xc3\xa4"), "TCP6 \xc3\xa4");
  EXPECT_TRUE(ascii::iequals("X-Pelmora", "x-PELMORA"));
  // Non-ASCII letters are compared byte for byte, so differently cased forms stay unequal.
  EXPECT_FALSE(ascii::iequals("\xc3\x84", "\xc3\xa4"));
}

}  // namespace
}  // namespace pelmora
