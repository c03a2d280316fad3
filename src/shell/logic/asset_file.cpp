/*
 * Decides whether a local file may be served as an asset: by size first, then by the type sniffed
 * from its first bytes.
 */
#include "shell/logic/asset_file.hpp"

#include <fmt/format.h>

#include "core/asset_store.hpp"

namespace pelmora::shell {

Result<std::string> asset_content_type(std::string_view path, std::uint64_t size, std::string_view head) {
  if (size > kMaxAssetBytes)
    return fail(fmt::format("file too large: {} ({} bytes, at most {})", path, size, kMaxAssetBytes));
  auto type = sniff_content_type(head);
  // Content with no known signature and any type that is_raster_image rejects get the same
  // "forbidden path" text.
  if (!type || !is_raster_image(*type)) return fail(fmt::format("forbidden path: {}", path));
  return *type;
}

}  // namespace pelmora::shell
