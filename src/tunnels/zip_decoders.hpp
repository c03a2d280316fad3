#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::tunnels {

// Decoders for the compressed data of one ZIP member. Each produces exactly
// `size` bytes or fails; output past `size` is an error, never written.
Result<std::string> inflate_raw(std::string_view data, std::uint64_t size);
Result<std::string> decompress_bzip2(std::string_view data, std::uint64_t size);
Result<std::string> decompress_zstd(std::string_view data, std::uint64_t size);

}  // namespace pelmora::tunnels
