#pragma once

#include <string>
#include <string_view>

#include "account/secret_key.hpp"
#include "core/result.hpp"

namespace pelmora::account {

// A one-time X25519 key pair of a browser-authorisation login.
struct LoginKeyPair {
  SecretKey secret;
  std::string public_key;  // 32 raw bytes
};

LoginKeyPair make_login_key_pair();

// Opens the service's encrypted authorisation: a 24-byte nonce followed by
// a NaCl box in combined form (authenticator, then ciphertext), made for
// our public key with the service's key `service_public_key` (32 bytes).
// Errors: "密文长度不合法" (shorter than the nonce), "解密失败".
Result<std::string> open_login_box(std::string_view sealed, std::string_view service_public_key,
                                   const SecretKey& secret);

}  // namespace pelmora::account
