#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pelmora {

// Files built into the program by the asset packer (tools/asset_packer.cpp):
// the front end, the bridge scripts, the login callback page.

// One file, Brotli-compressed.
struct AssetEntry {
  std::string_view key;  // "/assets/index.js": relative path with a leading "/"
  const unsigned char* data;
  std::size_t size;
};

// A store generated at build time: the entries, a perfect hash over their keys
// (slot = hash(key, seed) & (slots - 1), holding entry index + 1, 0 for none)
// and the script hashes for a content security policy.
struct AssetTable {
  std::span<const AssetEntry> entries;
  std::span<const std::uint32_t> slots;
  std::uint64_t seed;
  std::span<const std::string_view> script_hashes;
};

// FNV-1a over the key, started from the seed, then a mixing step so that
// every bit of the key reaches the low bits that pick the slot.
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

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

}  // namespace pelmora
