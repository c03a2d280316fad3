/*
 * Checks the login box against libsodium's crypto_box directly. sealed_for plays the service, and
 * open_login_box must return only what was sealed, with fixed errors for any other input.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "account/login_box.hpp"
#include "core/base64.hpp"

namespace pelmora::account {
namespace {

// Returns the nonce followed by the box, the MAC and then the ciphertext, so empty plain text
// gives 24 + 16 = 40 bytes. The service's fresh public key comes back through service_public.
std::string sealed_for(const LoginKeyPair& client, std::string_view plain, std::string* service_public) {
  unsigned char pk[crypto_box_PUBLICKEYBYTES], sk[crypto_box_SECRETKEYBYTES], nonce[crypto_box_NONCEBYTES];
  crypto_box_keypair(pk, sk);
  randombytes_buf(nonce, sizeof nonce);
  std::string box(plain.size() + crypto_box_MACBYTES, '\0');
  crypto_box_easy(reinterpret_cast<unsigned char*>(box.data()), reinterpret_cast<const unsigned char*>(plain.data()),
                  plain.size(), nonce, reinterpret_cast<const unsigned char*>(client.public_key.data()), sk);
  *service_public = std::string(reinterpret_cast<char*>(pk), sizeof pk);
  return std::string(reinterpret_cast<char*>(nonce), sizeof nonce) + box;
}

TEST(LenientBase64, PublicKeysEncodeUrlSafeAndPadded) {
  LoginKeyPair pair = make_login_key_pair();
  std::string text = encode_base64_url(pair.public_key);
  // A 32-byte key takes 11 base64 groups, 44 characters, and the last group holds 2 bytes and one
  // '='.
  ASSERT_EQ(text.size(), 44u);
  EXPECT_EQ(text.back(), '=');
  EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
  EXPECT_EQ(*decode_base64_lenient(text), pair.public_key);
  // These bytes make the six-bit values 62, 63, 63, 62, which are '+' and '/' in the standard
  // alphabet, so the URL alphabet's '-' and '_' show.
  EXPECT_EQ(encode_base64_url(std::string("\xfb\xff\xfe", 3)), "-__-");
}

TEST(LoginBox, OpensOnlyWhatWasSealedForUs) {
  LoginKeyPair client = make_login_key_pair();
  std::string service;
  std::string sealed = sealed_for(client, "token-\xff", &service);
  EXPECT_EQ(*open_login_box(sealed, service, client.secret), "token-\xff");

  std::string empty_service;
  std::string empty = sealed_for(client, "", &empty_service);
  ASSERT_EQ(empty.size(), 40u);
  EXPECT_EQ(*open_login_box(empty, empty_service, client.secret), "");

  // Flipping one bit anywhere, whether in the nonce, the MAC or the ciphertext, must make opening
  // fail.
  for (std::size_t at = 0; at < sealed.size(); ++at) {
    std::string changed = sealed;
    changed[at] ^= 0x01;
    auto opened = open_login_box(changed, service, client.secret);
    ASSERT_FALSE(opened.ok()) << at;
    EXPECT_EQ(opened.error(), "解密失败");
  }
  LoginKeyPair stranger = make_login_key_pair();
  EXPECT_EQ(open_login_box(sealed, stranger.public_key, client.secret).error(), "解密失败");
  EXPECT_EQ(open_login_box(sealed, service, stranger.secret).error(), "解密失败");
  // Under 24 bytes there is no whole nonce, which gives the length error. From 24 to 39 bytes the
  // input holds a nonce but less than a MAC, and that fails as decryption.
  EXPECT_EQ(open_login_box(sealed.substr(0, 23), service, client.secret).error(), "密文长度不合法");
  for (std::size_t size : {24u, 30u, 39u})
    EXPECT_EQ(open_login_box(sealed.substr(0, size), service, client.secret).error(), "解密失败") << size;
}

TEST(SecretKey, WipesTheSourceOfAMove) {
  LoginKeyPair pair = make_login_key_pair();
  SecretKey moved = std::move(pair.secret);
  const unsigned char zeros[SecretKey::size] = {};
  EXPECT_EQ(std::memcmp(pair.secret.data(), zeros, SecretKey::size), 0);
  EXPECT_NE(std::memcmp(moved.data(), zeros, SecretKey::size), 0);
}

}  // namespace
}  // namespace pelmora::account
