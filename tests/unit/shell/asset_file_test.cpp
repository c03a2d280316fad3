/*
 * Tests asset_content_type, which takes a file name, a size and the file's first bytes and answers
 * a content type or an error. Sizes above kMaxAssetBytes are refused with their byte count, and
 * heads that are not a recognised picture, including text and empty input, are refused as a
 * forbidden path.
 */
#include "shell/logic/asset_file.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pelmora::shell {
namespace {

TEST(AssetFile, PicturesUpToTheUploadLimitOnly) {
  // Built with an explicit length of 16 because the bytes contain NULs that would end a plain
  // literal.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  struct Case {
    std::uint64_t size;
    std::string head;
    std::string answer;  // the type, or the error text
    bool ok;
  } cases[] = {
      {png.size(), png, "image/png", true},
      {kMaxAssetBytes, png, "image/png", true},
      {kMaxAssetBytes + 1, png, "file too large: bg.png (10485761 bytes, at most 10485760)", false},
      {400ull << 20, png, "file too large: bg.png (419430400 bytes, at most 10485760)", false},
      {14, "<svg onload=x>", "forbidden path: bg.png", false},
      {5, "hello", "forbidden path: bg.png", false},
      {0, "", "forbidden path: bg.png", false},
  };
  // The error texts show kMaxAssetBytes is 10485760: one byte more is refused, and 400 << 20 is
  // 419430400 bytes.
  for (const auto& c : cases) {
    auto type = asset_content_type("bg.png", c.size, c.head);
    ASSERT_EQ(type.ok(), c.ok) << c.size << " " << c.head;
    EXPECT_EQ(c.ok ? *type : type.error(), c.answer);
  }
}

}  // namespace
}  // namespace pelmora::shell
