#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pelmora::shell {

// The largest file the asset protocol serves: the limit of a background
// picture that the Settings view takes in.
inline constexpr std::uint64_t kMaxAssetBytes = 10ull << 20;

// The content type a local file is served with, judged from its size and
// its first bytes (at least kAssetHeadBytes of them when it has that many)
// before anything more is read: a raster picture of at most kMaxAssetBytes.
// The error is the answer's text.
inline constexpr std::size_t kAssetHeadBytes = 64;
Result<std::string> asset_content_type(std::string_view path, std::uint64_t size, std::string_view head);

}  // namespace pelmora::shell
