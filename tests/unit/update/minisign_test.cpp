/*
 * Checks the minisign verifier from several sides. Signatures made by the test key, in both the
 * prehashed and the legacy form, verify and yield their trusted comment. Each kind of bad input is
 * refused with its exact message, and public key files parse only when whole. Where the tool is
 * installed, the minisign tool and this verifier accept each other's signatures.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/base64.hpp"
#include "support/minisign_signer.hpp"
#include "support/temp_dir.hpp"
#include "update/minisign.hpp"
#include "update/public_key.hpp"

namespace pelmora {
namespace {

namespace ms = update::minisign;
using testing::TestSigningKey;

// The literal is split after \x7f because E and F are hex digits that would otherwise join the
// escape. The bytes include a NUL and control bytes, so the verifier is seen to handle binary
// content.
constexpr char kPackageBytes[] = "\x7f" "ELF package bytes\0\x01\x02";
// The length comes from sizeof minus the terminator, so the embedded NUL stays in the string;
// building from a plain char pointer would stop at it.
const std::string kPackage(kPackageBytes, sizeof kPackageBytes - 1);

// Dereferences the parse result unchecked, so the signer's public key file is expected to parse.
ms::PublicKey key_of(const TestSigningKey& signer) { return *ms::parse_public_key(signer.public_key_file()); }

TEST(Minisign, VerifiesBothSignatureForms) {
  TestSigningKey signer;
  // true makes a prehashed signature and false the legacy form, so both are checked against the
  // same key and comment.
  for (bool prehashed : {true, false}) {
    auto comment = ms::verify(kPackage, signer.sign(kPackage, "timestamp:1\tfile:p", prehashed), key_of(signer));
    ASSERT_TRUE(comment.ok()) << comment.error();
    EXPECT_EQ(*comment, "timestamp:1\tfile:p");
  }
}

TEST(Minisign, Rejections) {
  TestSigningKey signer, stranger;
  const std::string good = signer.sign(kPackage);
  // Rebuilds the signature text line by line, with the line at the given zero-based index swapped
  // out. In the cases, index 1 is the Base64 signature line and index 2 the trusted comment.
  auto replace_line = [&](int index, const std::string& line) {
    std::string out;
    int i = 0;
    for (size_t start = 0; start < good.size(); ++i) {
      size_t end = good.find('\n', start);
      out += (i == index ? line : good.substr(start, end - start)) + "\n";
      start = end + 1;
    }
    return out;
  };
  std::string tampered = kPackage;
  tampered[5] ^= 1;
  struct Case {
    const char* label;
    std::string message, signature;
    ms::PublicKey key;
    std::string error;
  };
  // Carries the signer's key id but the stranger's key bytes, so the id check passes and only the
  // signature check can fail.
  ms::PublicKey same_id_other_key = key_of(stranger);
  same_id_other_key.key_id = key_of(signer).key_id;
  // For a key of another id, the message names the signature's key id first and the trusted key's
  // id second.
  const Case cases[] = {
      {"tampered package", tampered, good, key_of(signer), "更新包签名无效: 签名与更新包内容不符"},
      {"key of another id", kPackage, good, key_of(stranger),
       fmt::format("更新包签名无效: 签名密钥为 {}，只信任密钥 {}", ms::key_id_text(key_of(signer).key_id),
                   ms::key_id_text(key_of(stranger).key_id))},
      {"right id, wrong key", kPackage, good, same_id_other_key, "更新包签名无效: 签名与更新包内容不符"},
      {"tampered trusted comment", kPackage, replace_line(2, "trusted comment: timestamp:1797300000\tfile:other"),
       key_of(signer), "更新包签名无效: 签名的可信注释被改动"},
      {"not a signature", kPackage, "hello", key_of(signer), "更新包签名无效: 不是 minisign 签名文件"},
      {"broken Base64", kPackage, replace_line(1, "RUQ!!"), key_of(signer), "更新包签名无效: 签名行格式错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto verified = ms::verify(c.message, c.signature, c.key);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), c.error);
  }
}

TEST(Minisign, PublicKeyForms) {
  // A bare key line with no comment line, and a comment over a cut-short key, are both refused.
  EXPECT_FALSE(ms::parse_public_key("RWSY266v6Vu/M9CmeE4KaUNrrBhGlYgRMraf06HwIY9sm5iUTcXww/SQ\n").ok());
  EXPECT_FALSE(ms::parse_public_key("untrusted comment: x\nRWSY\n").ok());
  // The configured key is Base64 of a minisign public key file.
  auto file = pelmora::decode_base64(update::updater_public_key());
  ASSERT_TRUE(file.ok());
  // minisign writes the key id in the comment without leading zeros, so
  // the file's length depends on the key.
  EXPECT_EQ(file->rfind("untrusted comment: ", 0), 0u);
  auto key = ms::parse_public_key(*file);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(ms::key_id_text(key->key_id).size(), 16u);
}

// The minisign tool checks this verifier from the other side: what it signs
// verifies here, and what the test key signs verifies there.
TEST(Minisign, AgreesWithTheMinisignTool) {
#ifdef _WIN32
  GTEST_SKIP() << "the host's tools are not reachable from the Windows build";
#endif
  if (!std::filesystem::exists("/usr/bin/minisign")) GTEST_SKIP() << "minisign is not installed";
  testing::TempDir dir;
  const auto path = [&](const char* name) { return (dir.path() / name).string(); };
  testing::write_file(path("package"), kPackage);
  // -G generates a key pair and -W leaves the secret key without a password, so the command needs
  // no input.
  ASSERT_EQ(std::system(fmt::format("/usr/bin/minisign -G -W -p {} -s {} >/dev/null 2>&1", path("tool.pub"),
                                    path("tool.key")).c_str()), 0);
  auto tool_key = ms::parse_public_key(testing::read_file(path("tool.pub")));
  ASSERT_TRUE(tool_key.ok()) << tool_key.error();
  // An empty flag gives the tool's default prehashed signature and -l its legacy one; each is
  // written to package.minisig beside the package.
  for (const char* legacy : {"", "-l"}) {
    SCOPED_TRACE(legacy);
    ASSERT_EQ(std::system(fmt::format("/usr/bin/minisign -S {} -s {} -m {} -t 'made by the tool' >/dev/null 2>&1",
                                      legacy, path("tool.key"), path("package")).c_str()), 0);
    auto comment = ms::verify(kPackage, testing::read_file(path("package.minisig")), *tool_key);
    ASSERT_TRUE(comment.ok()) << comment.error();
    EXPECT_EQ(*comment, "made by the tool");
  }

  TestSigningKey signer;
  testing::write_file(path("test.pub"), signer.public_key_file());
  for (bool prehashed : {true, false}) {
    testing::write_file(path("package.minisig"), signer.sign(kPackage, "by the test", prehashed));
    EXPECT_EQ(std::system(fmt::format("/usr/bin/minisign -V -q -p {} -m {}", path("test.pub"), path("package")).c_str()),
              0) << "prehashed " << prehashed;
  }
}

}  // namespace
}  // namespace pelmora
