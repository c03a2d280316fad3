/*
 * Zeroes the key's bytes through libsodium's sodium_memzero, so the compiler does not optimise the
 * wipe away.
 */
#include "account/secret_key.hpp"

#include <sodium.h>

namespace pelmora::account {

void SecretKey::wipe() { sodium_memzero(bytes_.data(), bytes_.size()); }

}  // namespace pelmora::account
