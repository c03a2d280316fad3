/*
 * Pins two decoders. The lenient one takes either the standard or the URL-safe alphabet, padded or
 * not, but never both alphabets in one text, and fails with one fixed message. The strict one
 * takes only padded standard text, with white space allowed only before and after it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base64.hpp"

namespace pelmora {
namespace {

TEST(LenientBase64, TriesBothAlphabetsWithAndWithoutPadding) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Each case pairs an input with the expected bytes; nullopt means the decode must fail.
  const Case cases[] = {
      {"+/8=", std::string("\xfb\xff", 2)},
      {"-_8=", std::string("\xfb\xff", 2)},
      {"-_8", std::string("\xfb\xff", 2)},
      {"+/8", std::string("\xfb\xff", 2)},
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QUJD", "ABC"},
      {"", ""},
      {"-/8=", std::nullopt},   // mixed alphabets
      {"QR==", std::nullopt},   // stray bits in the last symbol
      {"QUJDR", std::nullopt},  // one symbol over a multiple of four
      {"QU JD", std::nullopt},  // white space
      {"QQ=", "A"},             // padding completed
      {"Q===", std::nullopt},
      {"QQ==QQ==", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = decode_base64_lenient(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded.ok()) << c.text;
      EXPECT_EQ(*decoded, *c.bytes) << c.text;
    } else {
      ASSERT_FALSE(decoded.ok()) << c.text;
      EXPECT_EQ(decoded.error(), "base64 解码失败");
    }
  }
}

TEST(StrictBase64, StandardAlphabetPaddedWithWhiteSpaceOnlyAtTheEnds) {
  // Four bytes make one full group plus a one-byte tail, hence the two "=" signs; the URL form
  // swaps only "+" and "/".
  EXPECT_EQ(encode_base64(std::string("\xfb\xff\xfe\x41", 4)), "+//+QQ==");
  EXPECT_EQ(encode_base64_url(std::string("\xfb\xff\xfe\x41", 4)), "-__-QQ==");
  EXPECT_EQ(*decode_base64(" \t+//+QQ==\r\n"), std::string("\xfb\xff\xfe\x41", 4));
  // The strict decoder rejects the URL alphabet, missing padding, inner white space and stray bits
  // alike.
  for (const char* text : {"-__-QQ==", "+//+QQ", "+//+ QQ==", "QR==", "QQ==QQ=="}) {
    auto decoded = decode_base64(text);
    ASSERT_FALSE(decoded.ok()) << text;
    EXPECT_EQ(decoded.error(), "invalid Base64 text");
  }
}

}  // namespace
}  // namespace pelmora
