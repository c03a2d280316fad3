/*
 * Tests ZipReader on its own: opening an archive from memory through testing::ZipFile or from a
 * path, listing its members, and streaming a member to a sink with read or the read_member helper.
 * Archives come from build_zip, from host tools, or from a good archive patched at fixed offsets
 * of the ZIP layout. Each test checks whether a fault is caught when the archive is opened or when
 * a member is read, and by which error text. ArchiveLimits caps are applied when the archive is
 * opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tunnels/archive/zip_reader.hpp"

namespace pelmora {
namespace {

using testing::build_zip;
using testing::read_member;
using testing::ZipEntry;
using testing::ZipFile;

// Text that is the same for the same seed. Its numbered lines compress, but not to almost nothing,
// and the last line is cut so the text has exactly the requested size.
std::string noisy_text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "line " + std::to_string(random() % 1000) + "\n";
  text.resize(size);
  return text;
}

// Finds a member by a linear search. A missing member or a failed read records a test failure and
// returns an empty string, so the caller's comparison fails as well.
std::string read_named(const tunnels::ZipReader& reader, const std::string& name) {
  for (const auto& m : reader.members())
    if (m.name == name) {
      auto data = read_member(reader, m);
      EXPECT_TRUE(data.ok()) << data.error();
      return data.ok() ? *data : std::string();
    }
  ADD_FAILURE() << "no member " << name;
  return {};
}

TEST(ZipReader, ReadsEveryMethodWithAndWithoutDataDescriptors) {
  const std::string big = noisy_text(300000, 7);
  // ZIP method numbers 0, 8, 12 and 93 are stored, deflate, bzip2 and zstd. Each is tried with and
  // without a data descriptor, which puts the sizes after the data instead of in the local header.
  for (std::uint16_t method : {0, 8, 12, 93}) {
    for (bool descriptor : {false, true}) {
      SCOPED_TRACE("method " + std::to_string(method) + (descriptor ? " with descriptor" : ""));
      // Besides the large file there is an empty member and one with a non-ASCII name.
      auto bytes = build_zip({{"frpc_linux_amd6464/frpc", big, method, descriptor, 0100755},
                              {"empty.txt", "", method, descriptor},
                              {"名字.txt", "short", method, descriptor}});
      ZipFile file(bytes);
      auto& reader = file.reader();
      ASSERT_TRUE(reader.ok()) << reader.error();
      ASSERT_EQ(reader->members().size(), 3u);
      // The mode comes from the first member's recorded Unix mode: 0100755 & 0777 = 0755.
      EXPECT_EQ(reader->members()[0].unix_mode & 0777, 0755u);
      EXPECT_EQ(read_named(*reader, "frpc_linux_amd6464/frpc"), big);
      EXPECT_EQ(read_named(*reader, "empty.txt"), "");
      EXPECT_EQ(read_named(*reader, "名字.txt"), "short");
    }
  }
}

TEST(ZipReader, ReadsArchivesOfOtherMakers) {
#ifdef _WIN32
  GTEST_SKIP() << "the host's tools are not reachable from the Windows build";
#endif
  testing::TempDir dir;
  testing::write_file(dir.path() / "a.txt", noisy_text(50000, 3));
  // Needs zip and python3 on the host. Zip reading from "-" stores a member named "-", and python
  // writes a bzip2 archive.
  std::string script = "cd '" + dir.path().string() +
                       "' && zip -q plain.zip a.txt && "
                       "zip -q -fd streamed.zip - < a.txt && "
                       "python3 -c \"import zipfile; z = zipfile.ZipFile('bz.zip', 'w', zipfile.ZIP_BZIP2); "
                       "z.write('a.txt'); z.close()\"";
  ASSERT_EQ(std::system(script.c_str()), 0);
  const std::string expected = testing::read_file(dir.path() / "a.txt");
  for (auto [file, member] : {std::pair{"plain.zip", "a.txt"}, {"streamed.zip", "-"}, {"bz.zip", "a.txt"}}) {
    SCOPED_TRACE(file);
    auto reader = tunnels::ZipReader::open(dir.path() / file);
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(read_named(*reader, member), expected);
  }
}

// Offsets into an archive of one stored member named "m" (local header 30 + 1 bytes).
constexpr std::size_t kDataAt = 31;

TEST(ZipReader, RefusesDamagedAndUnsupportedArchives) {
  const std::string content = "hello, client";
  const std::string good = build_zip({{"m", content, 0}});
  // Copies the good archive and overwrites bytes starting at the given offset with the patch,
  // keeping the length the same.
  auto with = [&](std::size_t at, std::string patch) {
    std::string bytes = good;
    bytes.replace(at, patch.size(), patch);
    return bytes;
  };
  // Start of the single central entry: the end record takes 22 bytes and the central header 46
  // fixed bytes plus the one-byte name "m".
  std::size_t directory = good.size() - 22 - 46 - 1;
  std::string zip64 = good;
  // Inserts a ZIP64 locator signature followed by 16 zero bytes just before the end record.
  zip64.insert(good.size() - 22, std::string("PK\x06\x07", 4) + std::string(16, '\0'));
  struct Case {
    const char* what;
    std::string bytes;
    const char* error_part;
    bool fails_on_open;
  };
  // Cases with fails_on_open must be refused by open. The others open fine and fail on the first
  // member's read. "bad CRC" replaces the first data byte, "local header missing" overwrites its
  // signature, and the field at directory + 24 is the size the "ZIP64 sizes" and "size larger than
  // stored" cases patch.
  const Case cases[] = {
      {"an error page", "<html>404 Not Found</html>", "no end of central directory", true},
      {"empty", "", "too short", true},
      {"cut in the middle", good.substr(0, good.size() / 2), "no end of central directory", true},
      {"encrypted", with(directory + 8, std::string("\x01\x08", 2)), "encrypted", true},
      {"ZIP64 locator", zip64, "ZIP64", true},
      {"ZIP64 sizes", with(directory + 24, "\xff\xff\xff\xff"), "ZIP64", true},
      {"split", with(good.size() - 22 + 4, std::string("\x01\x00", 2)), "split", true},
      {"bad CRC", with(kDataAt, "J"), "CRC", false},
      {"unknown method", with(directory + 10, std::string("\x0e\x00", 2)), "method 14", false},
      {"local header missing", with(0, "XXXX"), "local header", false},
      {"size larger than stored", with(directory + 24, std::string("\x40\x00\x00\x00", 4)), "declared size", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZipFile file(c.bytes);
    auto& reader = file.reader();
    if (c.fails_on_open) {
      ASSERT_FALSE(reader.ok());
      EXPECT_NE(reader.error().find(c.error_part), std::string::npos) << reader.error();
      continue;
    }
    ASSERT_TRUE(reader.ok()) << reader.error();
    auto data = read_member(*reader, reader->members().at(0));
    ASSERT_FALSE(data.ok());
    EXPECT_NE(data.error().find(c.error_part), std::string::npos) << data.error();
  }
}

TEST(ZipReader, CompressedDataThatDisagreesWithItsSizeFails) {
  const std::string content = noisy_text(20000, 1);
  for (std::uint16_t method : {8, 12, 93}) {
    SCOPED_TRACE(method);
    std::string good = build_zip({{"m", content, method}});
    std::size_t directory = good.size() - 22 - 46 - 1;
    for (std::uint32_t declared : {19999u, 20001u}) {
      std::string bytes = good;
      // Writes the declared value little-endian into the size field at directory + 24. 19999 and
      // 20001 sit one byte either side of the true 20000.
      for (int i = 0; i < 4; ++i) bytes[directory + 24 + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
      ZipFile file(bytes);
      ASSERT_TRUE(file.reader().ok());
      EXPECT_FALSE(read_member(*file.reader(), file.reader()->members()[0]).ok()) << declared;
    }
    // A damaged stream.
    std::string bytes = good;
    // The local header ends at byte 31, so bytes 40 to 79 fall inside the compressed stream. XOR
    // garbles them while every header stays intact.
    for (std::size_t i = 40; i < 80; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    ZipFile file(bytes);
    ASSERT_TRUE(file.reader().ok());
    EXPECT_FALSE(read_member(*file.reader(), file.reader()->members()[0]).ok());
  }
}

TEST(ZipReader, EnforcesLimits) {
  // Two deflated members of 1000 bytes each, 2000 bytes in all.
  std::string bytes = build_zip({{"a", std::string(1000, 'a'), 8}, {"b", std::string(1000, 'b'), 8}});
  tunnels::ArchiveLimits total_cap;
  // 2000 unpacked bytes exceed the cap of 1500.
  total_cap.max_unpacked_bytes = 1500;
  total_cap.ratio_allowance = 1500;
  tunnels::ArchiveLimits count_cap;
  count_cap.max_members = 1;
  // Two 1000-byte members in an archive of some 250 bytes: eight times its size.
  tunnels::ArchiveLimits ratio_cap;
  ratio_cap.max_ratio = 4;
  ratio_cap.ratio_allowance = 0;
  // Each of the three limit sets must make open fail, while default limits accept the same bytes.
  for (const auto& limits : {total_cap, count_cap, ratio_cap}) EXPECT_FALSE(ZipFile(bytes, limits).reader().ok());
  EXPECT_TRUE(ZipFile(bytes).reader().ok());
}

// A member whose data does not agree with its declared size stops at that
// size: nothing past it reaches the sink, and reading keeps to small pieces.
TEST(ZipReader, OutputStopsAtTheDeclaredSize) {
  const std::string big = noisy_text(3u << 20, 5);
  for (std::uint16_t method : {8, 12, 93}) {
    SCOPED_TRACE(method);
    std::string bytes = build_zip({{"m", big, method}});
    std::size_t directory = bytes.size() - 22 - 46 - 1;
    const std::uint32_t declared = 1000;
    // The header now claims 1000 bytes while the stream holds 3 MiB.
    for (int i = 0; i < 4; ++i) bytes[directory + 24 + i] = static_cast<char>((declared >> (8 * i)) & 0xFF);
    ZipFile file(bytes);
    ASSERT_TRUE(file.reader().ok()) << file.reader().error();
    std::size_t delivered = 0;
    // The sink only counts bytes and returns an empty Status, so reading goes on until the reader
    // stops by itself.
    auto status = file.reader()->read(file.reader()->members()[0], [&](std::string_view piece) -> Status {
      delivered += piece.size();
      return {};
    });
    EXPECT_FALSE(status.ok());
    EXPECT_LE(delivered, declared);
  }
  // Unpatched, a 3 MiB member still reaches the sink in pieces of at most 1 MiB.
  ZipFile whole(build_zip({{"m", big, 8}}));
  std::size_t largest = 0;
  ASSERT_TRUE(whole.reader()->read(whole.reader()->members()[0], [&](std::string_view piece) -> Status {
    largest = std::max(largest, piece.size());
    return {};
  }).ok());
  EXPECT_LE(largest, 1u << 20);
}

}  // namespace
}  // namespace pelmora
