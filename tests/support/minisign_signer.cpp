/*
 * Makes an Ed25519 key pair with libsodium, plus a random 8-byte key id, and writes public keys
 * and detached signatures as minisign text. Each binary record is an algorithm tag, the key id,
 * then the key or signature, encoded as base64 under a comment line.
 */
#include "support/minisign_signer.hpp"

#include <sodium.h>

#include <fmt/format.h>

#include "core/base64.hpp"

namespace pelmora::testing {
namespace {

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

TestSigningKey::TestSigningKey() {
  (void)sodium_init();
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

std::string TestSigningKey::public_key_file() const {
  std::string id;
  // The key id is printed as uppercase hex with its bytes in reverse order, so bytes 01 02 … 08
  // print as "08…0201".
  for (auto it = key_id_.rbegin(); it != key_id_.rend(); ++it) id += fmt::format("{:02X}", *it);
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  raw.append(reinterpret_cast<const char*>(public_key_.data()), public_key_.size());
  return fmt::format("untrusted comment: minisign public key {}\n{}\n", id, encode_base64(raw));
}

std::string TestSigningKey::public_key_base64() const { return encode_base64(public_key_file()); }

std::string TestSigningKey::sign(std::string_view message, std::string_view trusted_comment, bool prehashed) const {
  unsigned char signature[crypto_sign_BYTES];
  // When prehashed, the signature covers a 64-byte BLAKE2b digest of the message and its record is
  // tagged "ED". Otherwise the message itself is signed and the tag is "Ed".
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, bytes(message), message.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_key_.data());
  } else {
    crypto_sign_detached(signature, nullptr, bytes(message), message.size(), secret_key_.data());
  }
  std::string line = prehashed ? "ED" : "Ed";
  line.append(reinterpret_cast<const char*>(key_id_.data()), key_id_.size());
  line.append(reinterpret_cast<const char*>(signature), sizeof signature);

  // The global signature covers the first signature's bytes followed by the trusted comment, so a
  // changed comment no longer verifies.
  std::string global_message(reinterpret_cast<const char*>(signature), sizeof signature);
  global_message.append(trusted_comment);
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, bytes(global_message), global_message.size(), secret_key_.data());
  return fmt::format("untrusted comment: signature from minisign secret key\n{}\ntrusted comment: {}\n{}\n",
                     encode_base64(line), trusted_comment,
                     encode_base64(std::string_view(reinterpret_cast<const char*>(global), sizeof global)));
}

}  // namespace pelmora::testing
