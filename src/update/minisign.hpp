#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

// Verification of minisign signatures (Ed25519 over the file, or over its
// BLAKE2b-512 hash for the pre-hashed form, plus a signature over the
// trusted comment).
namespace pelmora::update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The key of a minisign public key file: an untrusted-comment line, then the
// Base64 line.
Result<PublicKey> parse_public_key(std::string_view file_text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits.
std::string key_id_text(const KeyId& id);

// Checks `signature_file` (the text of a .minisig file) for `message`: the
// key id must be `key`'s, the signature must match the message, and the
// trusted comment must be the signed one. Answers the trusted comment.
Result<std::string> verify(std::string_view message, std::string_view signature_file, const PublicKey& key);

}  // namespace pelmora::update::minisign
