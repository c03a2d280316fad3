/*
 * Form encoding writes a space as "+" and percent-escapes everything except letters, digits and
 * "*-._"; decoding reverses this.
 */
#include <gtest/gtest.h>

#include "core/form_encoding.hpp"

namespace pelmora {
namespace {

TEST(FormEncoding, EncodesWhatDecodingReads) {
  EXPECT_EQ(form_url_encode("a b+c/d?e=f&g~你"), "a+b%2Bc%2Fd%3Fe%3Df%26g%7E%E4%BD%A0");
  EXPECT_EQ(form_url_encode("Az09*-._"), "Az09*-._");
  for (std::string text : {"http://127.0.0.1:5/oauth_callback", "x y%z", "\x01\xFF"})
    EXPECT_EQ(form_url_decode(form_url_encode(text)), text == "\x01\xFF" ? "\x01\xEF\xBF\xBD" : text);
}

}  // namespace
}  // namespace pelmora
