/*
 * Serves embedded web assets: a key picks one slot of a seeded hash table, the entry's
 * Brotli-compressed bytes are decompressed through a 4096-byte buffer, and serve tries the path,
 * its .html and index.html forms, then /index.html. The content type comes from the extension
 * unless the bytes match a known binary signature; SVG keeps its extension type.
 */
#include "core/asset_store.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <brotli/decode.h>

#include "core/ascii.hpp"

namespace pelmora {
namespace {

// A byte sequence at a fixed offset and the type it marks; every table entry uses offset 0.
struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// Signatures of binary formats, checked in order.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/x-icon"},
    Signature{0, "II*\x00"sv, "image/tiff"},
    Signature{0, "MM\x00*"sv, "image/tiff"},
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
    Signature{0, "\x00" "asm"sv, "application/wasm"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "ID3"sv, "audio/mpeg"},
};

// Short input never matches: a 10-byte buffer fails at(bytes, 8, "WEBP") because 10 < 12.
bool at(std::string_view bytes, std::size_t offset, std::string_view what) {
  return bytes.size() >= offset + what.size() && bytes.substr(offset, what.size()) == what;
}

std::string_view extension_type(std::string_view key) {
  auto dot = key.rfind('.');
  auto slash = key.rfind('/');
  // A dot in a directory part, as in "/v1.2/readme", is no extension; extensions compare in lower
  // case, so "LOGO.PNG" is image/png.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  const std::string ext = ascii::lower(key.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kTypes{{
      {"html", "text/html"}, {"htm", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
      {"css", "text/css"}, {"json", "application/json"}, {"map", "application/json"}, {"svg", "image/svg+xml"},
      {"txt", "text/plain"}, {"xml", "application/xml"}, {"csv", "text/csv"}, {"wasm", "application/wasm"},
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"mp4", "video/mp4"}, {"webm", "video/webm"},
  }};
  for (const auto& [name, type] : kTypes)
    if (name == ext) return type;
  return "application/octet-stream";
}

}  // namespace

std::optional<std::string> sniff_content_type(std::string_view bytes) {
  for (const auto& signature : kSignatures)
    if (at(bytes, signature.offset, signature.bytes)) return std::string(signature.type);
  // Formats whose marker is not at offset 0 come after the table: RIFF files are told apart by
  // bytes 8 to 11, and "ftyp" at offset 4 is AVIF with that brand and MP4 with any other.
  if (at(bytes, 0, "RIFF") && at(bytes, 8, "WEBP")) return "image/webp";
  if (at(bytes, 0, "RIFF") && at(bytes, 8, "WAVE")) return "audio/wav";
  if (at(bytes, 4, "ftypavif")) return "image/avif";
  if (at(bytes, 4, "ftyp")) return "video/mp4";
  return std::nullopt;
}

// SVG skips sniffing; any other key takes a sniffed type when the bytes match, e.g. PNG bytes
// stored as "photo.jpg" are served as image/png.
std::string content_type_for(std::string_view key, std::string_view bytes) {
  auto ext = extension_type(key);
  if (ext == "image/svg+xml") return std::string(ext);
  if (auto sniffed = sniff_content_type(bytes)) return *sniffed;
  return std::string(ext);
}

bool is_raster_image(std::string_view type) {
  static constexpr std::array<std::string_view, 8> kRaster{"image/png",  "image/jpeg",   "image/gif",  "image/webp",
                                                          "image/bmp",  "image/x-icon", "image/tiff", "image/avif"};
  return std::find(kRaster.begin(), kRaster.end(), type) != kRaster.end();
}

const AssetEntry* AssetStore::find(std::string_view key) const {
  if (table_.slots.empty()) return nullptr;
  // One probe only, masking with size − 1, which needs a power-of-two slot count: 16 slots and
  // hash 0x2B give slot 11. Slots hold entry index + 1, so 0 is empty, and a different stored key
  // means absent.
  auto slot = table_.slots[asset_key_hash(key, table_.seed) & (table_.slots.size() - 1)];
  if (slot == 0 || slot > table_.entries.size()) return nullptr;
  const auto& entry = table_.entries[slot - 1];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> AssetStore::get(std::string_view key) const {
  const auto* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  out.reserve(entry->size);
  constexpr std::size_t kBuffer = 4096;
  std::array<std::uint8_t, kBuffer> buffer;
  const std::uint8_t* next_in = entry->data;
  std::size_t available_in = entry->size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Stops once input runs out while the decoder still wants more; that case fails below as
  // truncated data.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT ||
         (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in > 0)) {
    // Feed at most one input buffer at a time.
    std::size_t chunk = std::min(available_in, kBuffer);
    std::size_t chunk_left = chunk;
    const std::uint8_t* chunk_in = next_in;
    // Feeds at most 4096 bytes per round, draining all output that chunk yields; only consumed
    // bytes are subtracted, so leftovers are offered again.
    do {
      std::uint8_t* next_out = buffer.data();
      std::size_t available_out = buffer.size();
      result = BrotliDecoderDecompressStream(state, &chunk_left, &chunk_in, &available_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    available_in -= chunk - chunk_left;
    next_in = chunk_in;
  }
  BrotliDecoderDestroyInstance(state);
  // Trailing input after a complete stream is rejected too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::optional<ServedAsset> AssetStore::serve(std::string_view path) const {
  std::string base(path);
  // "/docs/" tries "/docs/", "/docs.html", "/docs/index.html", then "/index.html"; an empty path
  // starts at "/".
  if (base.empty() || base.front() != '/') base.insert(base.begin(), '/');
  std::string trimmed = base;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  for (const std::string& key : {base, trimmed + ".html", trimmed + "/index.html", std::string("/index.html")}) {
    if (auto bytes = get(key)) {
      // Typed by the key that matched, not the requested path.
      auto type = content_type_for(key, *bytes);
      return ServedAsset{key, std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace pelmora
