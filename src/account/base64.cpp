#include "account/base64.hpp"

#include <array>
#include <optional>

namespace pelmora::account {
namespace {

constexpr std::string_view url_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view standard_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::array<int, 256> reverse_of(std::string_view alphabet) {
  std::array<int, 256> table;
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

// Strict padded decoding: length a multiple of four, at most two "=" and
// only at the end, and the unused low bits of the last symbol zero.
std::optional<std::string> decode_padded(std::string_view text, const std::array<int, 256>& table) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string_view symbols = text.substr(0, text.size() - padding);
  std::string out;
  out.reserve(symbols.size() * 3 / 4);
  std::uint32_t accumulator = 0;
  int bits = 0;
  for (char c : symbols) {
    int value = table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((accumulator >> bits) & 0xFF));
    }
  }
  // 4n symbols leave nothing over; a last group of 3 or 2 symbols leaves
  // 2 or 4 bits, which must be zero. A group of one symbol cannot occur
  // because the padding is at most two.
  if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string encode_base64_url(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out.push_back(url_alphabet[(n >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(url_alphabet[(n >> 18) & 63]);
    out.push_back(url_alphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? url_alphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

Result<std::string> decode_base64_lenient(std::string_view text) {
  static const auto url_table = reverse_of(url_alphabet);
  static const auto standard_table = reverse_of(standard_alphabet);
  if (auto bytes = decode_padded(text, url_table)) return std::move(*bytes);
  if (auto bytes = decode_padded(text, standard_table)) return std::move(*bytes);
  std::string padded(text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  if (auto bytes = decode_padded(padded, url_table)) return std::move(*bytes);
  if (auto bytes = decode_padded(padded, standard_table)) return std::move(*bytes);
  return fail("base64 解码失败");
}

}  // namespace pelmora::account
