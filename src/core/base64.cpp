/*
 * Converts between bytes and Base64 through libsodium: `encode` gives padded text in either
 * alphabet, and `decode` accepts only the whole text as one canonical padded encoding. The strict
 * standard decoder trims surrounding white space first, while the lenient decoder tries both
 * alphabets on the text as given and again after padding it.
 */
#include "core/base64.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>

namespace pelmora {
namespace {

std::string encode(std::string_view bytes, int variant) {
  // libsodium's encoded length counts a terminating NUL, so the buffer is one byte longer than the
  // text it will hold.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // Shrinking to the C-string length drops that NUL from the returned string.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The whole of `text` in one padded variant: the padding must be exactly
// what the last group needs and the unused low bits of its last symbol zero.
std::optional<std::string> decode(std::string_view text, int variant) {
  // Every four symbols give at most three bytes, and the extra three bytes leave room for a short
  // final group, so the output buffer can hold any result.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer given, parsing stops at the first character outside the alphabet, so
  // requiring `end` to reach the text's end rejects trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, variant) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace

std::string encode_base64(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::string encode_base64_url(std::string_view bytes) { return encode(bytes, sodium_base64_VARIANT_URLSAFE); }

Result<std::string> decode_base64(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  if (auto bytes = decode(text, sodium_base64_VARIANT_ORIGINAL)) return std::move(*bytes);
  return fail("invalid Base64 text");
}

Result<std::string> decode_base64_lenient(std::string_view text) {
  // For example, "YWI" becomes "YWI=", which decodes to "ab"; text already a multiple of four long
  // is tried twice unchanged.
  std::string padded(text);
  while (padded.size() % 4 != 0) padded.push_back('=');
  for (std::string_view candidate : {text, std::string_view(padded)})
    for (int variant : {sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_ORIGINAL})
      if (auto bytes = decode(candidate, variant)) return std::move(*bytes);
  return fail("base64 解码失败");
}

}  // namespace pelmora
