#pragma once

#include <string_view>

namespace pelmora::update {

// The updater's public verification key: Base64 of the minisign public key
// file (an untrusted-comment line and the key line, each ending in a line
// feed). Every downloaded update package must carry a signature of its key.
std::string_view updater_public_key();

}  // namespace pelmora::update
