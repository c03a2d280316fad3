/*
 * Tests AssetStore over the fixture asset table. get looks up exact keys, serve maps request paths
 * onto keys with fallbacks and adds a content type, and script_hashes lists hashes of inline
 * scripts. A hand-built table whose only entry holds bytes that do not decode shows that such an
 * entry counts as missing for both get and serve.
 */
#include "core/asset_store.hpp"

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace pelmora::shell {
// The fixture asset table that every store here is built over.
const AssetTable& fixture_assets();

namespace {
namespace fs = std::filesystem;

TEST(AssetStore, EveryFileRoundTrips) {
  AssetStore store(fixture_assets());
  const fs::path root = PELMORA_FIXTURE_ASSETS;
  std::set<std::string> keys;
  // Walks every regular file under the fixture folder. Each must be held under "/" plus its
  // relative path with forward slashes, byte for byte.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    keys.insert(key);
    auto bytes = store.get(key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, testing::read_file(entry.path())) << key;
  }
  // Equal counts mean the store holds no entry beyond the files on disk.
  EXPECT_EQ(keys.size(), store.entries().size());
  EXPECT_FALSE(store.get("index.html"));  // keys carry the leading "/"
  // Keys are case-sensitive.
  EXPECT_FALSE(store.get("/INDEX.HTML"));
  EXPECT_FALSE(store.get("/missing"));
}

TEST(AssetStore, Fallbacks) {
  AssetStore store(fixture_assets());
  // Paths without an exact key fall back. Unknown paths and folder-like paths go to /index.html, a
  // bare name goes to its .html file, and a folder goes to its own index.html. A path without the
  // leading "/" is still served, unlike with get.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},          {"/proxylist", "/index.html"},   {"/vite.svg", "/vite.svg"},
      {"/about", "/about.html"},     {"/nested", "/nested/index.html"}, {"/nested/", "/nested/index.html"},
      {"/assets/", "/index.html"},   {"vite.svg", "/vite.svg"},
  };
  for (const auto& [path, key] : cases) {
    auto served = store.serve(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->key, key) << path;
  }
}

TEST(AssetStore, ContentTypes) {
  AssetStore store(fixture_assets());
  // Pictures are typed by their content and other files by their extension; an unknown extension
  // gives application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/vite.svg", "image/svg+xml"},
      // A JPEG under a ".png" name goes out as JPEG.
      {"/assets/donation-AbCdEf12.png", "image/jpeg"},
      {"/assets/logo.png", "image/png"},
      {"/assets/index-4L76LYN4.js", "text/javascript"},
      {"/assets/index-z0eEXhYM.css", "text/css"},
      {"/notes.txt", "text/plain"},
      {"/assets/blob.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) {
    auto served = store.serve(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->content_type, type) << path;
  }
}

TEST(AssetStore, InlineScriptHashAndBrokenEntries) {
  AssetStore store(fixture_assets());
  ASSERT_EQ(store.script_hashes().size(), 1u);
  const std::string hash(store.script_hashes()[0]);
  EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'")) << hash;
  // The 53 characters are 8 for "'sha256-", 44 of base64 for a 32-byte digest, and 1 for the
  // closing quote.
  EXPECT_EQ(hash.size(), 8u + 44u + 1u);

  // Stored bytes that do not decode count as a missing file.
  static const unsigned char garbage[] = {1, 2, 3, 4, 5};
  static const AssetEntry entries[] = {{"/index.html", garbage, sizeof garbage}};
  std::uint32_t table_slots[2] = {0, 0};
  // Puts 1 into the slot that the key's hash selects in a two-slot table and leaves the other at
  // 0, so the lookup reaches the single entry and fails only on decoding it.
  table_slots[asset_key_hash("/index.html", 0) & 1] = 1;
  AssetTable broken{entries, table_slots, 0, {}};
  AssetStore broken_store(broken);
  EXPECT_FALSE(broken_store.get("/index.html"));
  // serve does not fall back past an entry that fails to decode.
  EXPECT_FALSE(broken_store.serve("/"));
}

}  // namespace
}  // namespace pelmora::shell
