#include "update/public_key.hpp"

#include "build_settings.hpp"

namespace pelmora::update {

std::string_view updater_public_key() { return PELMORA_UPDATER_PUBKEY_BASE64; }

}  // namespace pelmora::update
