/*
 * Pins how OAuth codes are taken from callback targets and how form encoding and decoding
 * round-trip.
 */
#include <gtest/gtest.h>

#include "account/form_encoding.hpp"

namespace pelmora::account {
namespace {

TEST(OAuthCode, TakenFromTheCallbackTarget) {
  struct Case {
    const char* target;
    const char* code;
  };
  // As the table has it, '+' reads as a space and %2B as '+', malformed escapes stay literal, only
  // an exact code key counts, the first of two wins, a second '?' yields no code, the path is not
  // checked, and invalid UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"/oauth_callback?state=x&code=a%2Bb+c", "a+b c"},
      {"/oauth_callback?code=abc%", "abc%"},
      {"/oauth_callback?code=abc%4", "abc%"},
      {"/oauth_callback?code=%zz1", "%zz1"},
      {"/oauth_callback?code=a=b", "a"},
      {"/oauth_callback?xcode=1&code=2", "2"},
      {"/oauth_callback?code=1&code=2", "1"},
      {"/oauth_callback?code=%+7x", "\x07x"},
      {"/oauth_callback?state=1?code=2", ""},
      {"/oauth_callback?a=1?b&code=2", ""},
      {"/oauth_callback??code=2", ""},
      {"/oauth_callback?code=", ""},
      {"/oauth_callback", ""},
      {"/oauth_callbackfoo?code=1", "1"},
      {"/oauth_callback?code=%E4%BD%A0%FF", "你\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(oauth_code_from_target(c.target), c.code) << c.target;
}

TEST(FormEncoding, EncodesWhatDecodingReads) {
  EXPECT_EQ(form_url_encode("a b+c/d?e=f&g~你"), "a+b%2Bc%2Fd%3Fe%3Df%26g%7E%E4%BD%A0");
  EXPECT_EQ(form_url_encode("Az09*-._"), "Az09*-._");
  for (std::string text : {"http://127.0.0.1:5/oauth_callback", "x y%z", "\x01\xFF"})
    EXPECT_EQ(form_url_decode(form_url_encode(text)), text == "\x01\xFF" ? "\x01\xEF\xBF\xBD" : text);
}

}  // namespace
}  // namespace pelmora::account
