/*
 * Tests member_path, which turns an archive member name into a relative path or refuses it, and
 * extract_zip, which writes a ZipReader's members into a folder. The archives are built in memory
 * with build_zip and opened through testing::ZipFile.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tunnels/archive/archive_writer.hpp"
#include "tunnels/archive/zip_extract.hpp"

namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::read_file;
using testing::TempDir;

TEST(MemberPath, AcceptsRelativeNamesAndRefusesEscapes) {
  struct Case {
    const char* name;
    const char* path;  // nullptr: refused
  };
  // Backslashes become separators, while "." segments, empty segments and trailing slashes are
  // dropped, so "./" maps to an empty path. Names with a ".." segment, a root, a leading
  // backslash, a drive prefix or any colon are refused. ".." inside a longer segment, as in "..b",
  // is an ordinary name.
  const Case cases[] = {
      {"frpc", "frpc"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"./a//b/", "a/b"},
      {"./", ""},
      {"dir/", "dir"},
      {"a/..b/c..", "a/..b/c.."},
      {"", nullptr},
      {"../x", nullptr},
      {"a/../../x", nullptr},
      {"a/..", nullptr},
      {"..\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"\\server\\share", nullptr},
      {"C:x", nullptr},
      {"C:\\Windows\\x", nullptr},
      {"file:stream", nullptr},
  };
  for (const auto& c : cases) {
    auto path = tunnels::member_path(c.name);
    if (c.path == nullptr) {
      EXPECT_FALSE(path.ok()) << c.name;
    } else {
      ASSERT_TRUE(path.ok()) << c.name << ": " << path.error();
      EXPECT_EQ(path->generic_string(), c.path) << c.name;
    }
  }
  // The length 3 is given explicitly so the embedded NUL stays in the string rather than ending a
  // C string.
  EXPECT_FALSE(tunnels::member_path(std::string("a\0b", 3)).ok());
}

TEST(ExtractZip, WritesFoldersAndFilesAndSkipsLinks) {
  TempDir dir;
  testing::write_file(dir.path() / "keep.txt", "old");
  // Entry fields are name, data, method, data-descriptor flag and Unix mode. Here 040755 marks a
  // folder, 0100755 an executable file and 0120777 a symlink. keep.txt already exists, to show
  // that a member overwrites it.
  auto bytes = build_zip({{"sub/", "", 0, false, 040755},
                          {"sub/deep/frpc", "binary", 93, true, 0100755},
                          {"keep.txt", "new", 12},
                          {"link", "/etc/passwd", 0, false, 0120777},
                          {"plain.txt", "text", 8}});
  testing::ZipFile file(bytes);
  ASSERT_TRUE(file.reader().ok());
  ASSERT_TRUE(tunnels::extract_zip(*file.reader(), dir.path()).ok());
  EXPECT_EQ(read_file(dir.path() / "sub/deep/frpc"), "binary");
  EXPECT_EQ(read_file(dir.path() / "keep.txt"), "new");
  EXPECT_EQ(read_file(dir.path() / "plain.txt"), "text");
  // The symlink member is skipped without failing the extraction.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
#ifndef _WIN32
  // Windows files have no execute bit to carry over.
  auto exec = fs::perms::owner_exec;
  EXPECT_NE(fs::status(dir.path() / "sub/deep/frpc").permissions() & exec, fs::perms::none);
  // No mode is given for plain.txt, and it must not become executable.
  EXPECT_EQ(fs::status(dir.path() / "plain.txt").permissions() & exec, fs::perms::none);
#endif
}

TEST(ExtractZip, EscapingMembersFailTheExtraction) {
  TempDir outer;
  fs::path dir = outer.path() / "data";
  fs::create_directory(dir);
  // Each escaping name fails the whole extraction, even though the harmless "fine.txt" comes
  // first.
  for (const char* name : {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "C:\\evil.txt"}) {
    SCOPED_TRACE(name);
    auto bytes = build_zip({{"fine.txt", "ok", 8}, {name, "bad", 8}});
    testing::ZipFile file(bytes);
    ASSERT_TRUE(file.reader().ok());
    EXPECT_FALSE(tunnels::extract_zip(*file.reader(), dir).ok());
    // An escaped evil.txt would land beside "data", one level up.
    EXPECT_FALSE(fs::exists(outer.path() / "evil.txt"));
  }
}

}  // namespace
}  // namespace pelmora
