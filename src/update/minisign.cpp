/*
 * Verifies minisign signatures with libsodium. Both the key file and the signature file are split
 * into lines by lines_of, and fixed lines are then Base64-decoded. parse_public_key takes the key
 * id and the Ed25519 key from its file. verify checks the signature line's key id against that
 * key, then the signature over the message (plain, or over a BLAKE2b hash), then the global
 * signature over the trusted comment. It answers the trusted comment only when all three checks
 * pass.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "core/base64.hpp"

namespace pelmora::update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

void init_sodium() {
  // sodium_init runs once per process, however many threads call verify, and its result is
  // discarded.
  static std::once_flag once;
  std::call_once(once, [] { (void)sodium_init(); });
}

// The lines of `text` without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A trailing line feed adds no empty last line, so "a\nb\n" gives {"a", "b"} and empty text
  // gives no lines.
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // One carriage return is stripped from each line, so CRLF files split the same way as LF
    // files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string text;
  // The bytes are walked from last to first, so an id of bytes 01 02 … 08 prints as
  // "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) text += fmt::format("{:02X}", *it);
  return text;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  // Only the first two lines are read; any further lines are ignored.
  if (lines.size() < 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return fail("更新公钥无效: 缺少 untrusted comment 行");
  auto decoded = decode_base64(lines[1]);
  // The decoded key line must be 42 bytes: "Ed", then an 8-byte key id at offset 2, then a 32-byte
  // key at offset 10. These are the offsets the copies below use.
  if (!decoded || decoded->size() != 42 || decoded->compare(0, 2, "Ed") != 0)
    return fail("更新公钥无效: 不是 minisign Ed25519 公钥");
  PublicKey key;
  std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
  std::memcpy(key.key.data(), decoded->data() + 10, 32);
  return key;
}

Result<std::string> verify(std::string_view message, std::string_view signature_file, const PublicKey& key) {
  init_sodium();
  const auto lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return fail("更新包签名无效: 不是 minisign 签名文件");
  auto signature = decode_base64(lines[1]);
  // The decoded signature line must be 74 bytes: two algorithm bytes, the 8-byte key id at offset
  // 2, and the 64-byte signature at offset 10.
  if (!signature || signature->size() != 74) return fail("更新包签名无效: 签名行格式错误");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) return fail("更新包签名无效: 可信注释的签名格式错误");

  const std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  // "ED" marks the prehashed form and "Ed" the plain one; any other pair is refused.
  const bool prehashed = algorithm == "ED";
  if (!prehashed && algorithm != "Ed") return fail("更新包签名无效: 不支持的签名算法");
  KeyId id{};
  std::memcpy(id.data(), signature->data() + 2, 8);
  // The ids are compared before any cryptography, so a signature made with another key fails with
  // a message naming both ids.
  if (id != key.key_id)
    return fail(fmt::format("更新包签名无效: 签名密钥为 {}，只信任密钥 {}", key_id_text(id), key_id_text(key.key_id)));

  const auto* raw_signature = bytes(*signature) + 10;
  int verified;
  if (prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // The prehashed form signs an unkeyed BLAKE2b digest of crypto_generichash_BYTES_MAX bytes, so
    // the message is hashed here and the digest is verified in its place.
    crypto_generichash(digest, sizeof digest, bytes(message), message.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(raw_signature, digest, sizeof digest, key.key.data());
  } else {
    verified = crypto_sign_verify_detached(raw_signature, bytes(message), message.size(), key.key.data());
  }
  if (verified != 0) return fail("更新包签名无效: 签名与更新包内容不符");

  // The global signature covers the raw message signature followed by the trusted comment without
  // its prefix. A changed comment therefore fails even when the message signature itself is good.
  const std::string_view trusted = lines[2].substr(kTrusted.size());
  std::string signed_part(signature->data() + 10, crypto_sign_BYTES);
  signed_part.append(trusted);
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_part), signed_part.size(), key.key.data()) != 0)
    return fail("更新包签名无效: 签名的可信注释被改动");
  return std::string(trusted);
}

}  // namespace pelmora::update::minisign
