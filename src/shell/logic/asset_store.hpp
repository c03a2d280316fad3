#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmora::shell {

// One file of the front end's build output, Brotli-compressed.
struct AssetEntry {
  std::string_view key;  // "/assets/index.js": relative path with a leading "/"
  const unsigned char* data;
  std::size_t size;
};

// A store generated at build time: the entries sorted by key (looked up by
// binary search) and the script hashes for a content security policy.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::string_view> script_hashes;
};

struct ServedAsset {
  std::string key;
  std::string bytes;
  std::string content_type;
};

class AssetStore {
 public:
  explicit AssetStore(const AssetTable& table) : table_(table) {}

  // The decompressed bytes for the exact key; nothing when it is absent or
  // its stored bytes do not decode.
  std::optional<std::string> get(std::string_view key) const;

  // A request path: the file itself, then path + ".html", path +
  // "/index.html", then the entry page.
  std::optional<ServedAsset> serve(std::string_view path) const;

  std::span<const std::string_view> script_hashes() const { return table_.script_hashes; }
  std::span<const AssetEntry> entries() const { return table_.entries; }

 private:
  const AssetEntry* find(std::string_view key) const;
  const AssetTable& table_;
};

// The content type: taken from the content, except that SVG files, content
// that looks like plain text and unknown content take theirs from the
// extension.
std::string content_type_for(std::string_view key, std::string_view bytes);

// The type that the content's own signature shows, if any.
std::optional<std::string> sniff_content_type(std::string_view bytes);

// True for the picture formats the asset protocol serves.
bool is_raster_image(std::string_view content_type);

// The front end built into this program (generated).
const AssetTable& embedded_assets();

}  // namespace pelmora::shell
