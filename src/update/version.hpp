#pragma once

#include <string_view>

namespace pelmora::update {

// True when `current` is older than `other`: parts split at ".", each an
// unsigned 32-bit decimal (optional "+"; anything else counts as 0),
// compared from the left; equal shared parts make the shorter text older.
bool is_older_version(std::string_view current, std::string_view other);

}  // namespace pelmora::update
