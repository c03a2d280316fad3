/*
 * Creates one-time X25519 key pairs for browser-authorisation logins and opens the service's
 * sealed reply with libsodium's crypto_box. Both functions first make sure libsodium is
 * initialised once per process, and abort if it cannot be. Opening splits the input into nonce and
 * box and checks every length before libsodium sees it. It wipes the decrypted buffer once the
 * plaintext has been copied out.
 */
#include "account/login_box.hpp"

#include <sodium.h>

#include <cstdlib>
#include <vector>

namespace pelmora::account {
namespace {

void ensure_sodium() {
  // A function-local static is initialised once even with concurrent callers, so sodium_init runs
  // a single time.
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

LoginKeyPair make_login_key_pair() {
  ensure_sodium();
  LoginKeyPair pair;
  unsigned char public_key[crypto_box_PUBLICKEYBYTES];
  crypto_box_keypair(public_key, pair.secret.data());
  pair.public_key.assign(reinterpret_cast<const char*>(public_key), sizeof public_key);
  return pair;
}

Result<std::string> open_login_box(std::string_view sealed, std::string_view service_public_key,
                                   const SecretKey& secret) {
  ensure_sodium();
  if (sealed.size() < crypto_box_NONCEBYTES) return fail("密文长度不合法");
  if (service_public_key.size() != crypto_box_PUBLICKEYBYTES) return fail("解密失败");
  std::string_view nonce = sealed.substr(0, crypto_box_NONCEBYTES);
  std::string_view box = sealed.substr(crypto_box_NONCEBYTES);
  if (box.size() < crypto_box_MACBYTES) return fail("解密失败");
  // One spare byte keeps the buffer non-empty when the box is only an authenticator, so data() is
  // always usable; a 16-byte box gives a 1-byte buffer and an empty text.
  std::vector<unsigned char> plain(box.size() - crypto_box_MACBYTES + 1);
  // crypto_box_open_easy verifies the authenticator in constant time before
  // it decrypts anything.
  if (crypto_box_open_easy(plain.data(), bytes_of(box), box.size(), bytes_of(nonce), bytes_of(service_public_key),
                           secret.data()) != 0)
    return fail("解密失败");
  // Only the plaintext length is copied, so the spare byte is left out.
  std::string text(reinterpret_cast<const char*>(plain.data()), box.size() - crypto_box_MACBYTES);
  sodium_memzero(plain.data(), plain.size());
  return text;
}

}  // namespace pelmora::account
