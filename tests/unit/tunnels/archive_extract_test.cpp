/*
 * Tests member_path, extract_zip and extract_tar_gz. ZipReader::open takes archive bytes directly,
 * and extract_tar_gz takes a whole tar.gz as a string. Zip archives are built in memory with
 * build_zip, and the tar.gz comes from python's tarfile run on the host. Each test writes into its
 * own TempDir and checks the files left behind as well as the returned status.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tunnels/archive_extract.hpp"
#include "tunnels/archive_writer.hpp"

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
  // Backslashes become separators, "." and empty segments drop out, and a trailing slash is
  // removed, so "./" gives an empty path. Any ".." segment, root, leading backslash, drive prefix
  // or colon is refused, while "..b" and "c.." stay ordinary names.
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
  // The explicit length 3 keeps the embedded NUL inside the string.
  EXPECT_FALSE(tunnels::member_path(std::string("a\0b", 3)).ok());
}

TEST(ExtractZip, WritesFoldersAndFilesAndSkipsLinks) {
  TempDir dir;
  testing::write_file(dir.path() / "keep.txt", "old");
  // Fields are name, data, method, data-descriptor flag and Unix mode: 040755 is a folder, 0100755
  // an executable file and 0120777 a symlink. keep.txt exists beforehand to show a member
  // overwrites it.
  auto bytes = build_zip({{"sub/", "", 0, false, 040755},
                          {"sub/deep/frpc", "binary", 93, true, 0100755},
                          {"keep.txt", "new", 12},
                          {"link", "/etc/passwd", 0, false, 0120777},
                          {"plain.txt", "text", 8}});
  auto reader = tunnels::ZipReader::open(bytes);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(tunnels::extract_zip(*reader, dir.path()).ok());
  EXPECT_EQ(read_file(dir.path() / "sub/deep/frpc"), "binary");
  EXPECT_EQ(read_file(dir.path() / "keep.txt"), "new");
  EXPECT_EQ(read_file(dir.path() / "plain.txt"), "text");
  // The symlink member is skipped and does not fail the extraction.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
  auto exec = fs::perms::owner_exec;
  // 0100755 carries over as the owner's execute bit, while plain.txt, which has no mode, gets
  // none.
  EXPECT_NE(fs::status(dir.path() / "sub/deep/frpc").permissions() & exec, fs::perms::none);
  EXPECT_EQ(fs::status(dir.path() / "plain.txt").permissions() & exec, fs::perms::none);
}

TEST(ExtractZip, EscapingMembersFailTheExtraction) {
  TempDir outer;
  fs::path dir = outer.path() / "data";
  fs::create_directory(dir);
  // Each escaping name fails the whole extraction even though "fine.txt" precedes it, and nothing
  // appears one level above "data".
  for (const char* name : {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "C:\\evil.txt"}) {
    SCOPED_TRACE(name);
    auto bytes = build_zip({{"fine.txt", "ok", 8}, {name, "bad", 8}});
    auto reader = tunnels::ZipReader::open(bytes);
    ASSERT_TRUE(reader.ok());
    EXPECT_FALSE(tunnels::extract_zip(*reader, dir).ok());
    EXPECT_FALSE(fs::exists(outer.path() / "evil.txt"));
  }
}

TEST(ExtractZip, NeverWritesThroughAnExistingLink) {
  TempDir outer;
  fs::path dir = outer.path() / "data";
  fs::create_directory(dir);
  fs::create_directory(outer.path() / "elsewhere");
  // A folder link and a file link inside the target both point outside it. The member names below
  // would follow them, so extraction must fail.
  fs::create_directory_symlink(outer.path() / "elsewhere", dir / "linked");
  testing::write_file(outer.path() / "target.txt", "untouched");
  fs::create_symlink(outer.path() / "target.txt", dir / "file_link");
  for (const char* name : {"linked/x.txt", "file_link"}) {
    SCOPED_TRACE(name);
    auto bytes = build_zip({{name, "bad", 0}});
    auto reader = tunnels::ZipReader::open(bytes);
    ASSERT_TRUE(reader.ok());
    EXPECT_FALSE(tunnels::extract_zip(*reader, dir).ok());
  }
  // The outside folder stays empty and the outside file keeps its text after both attempts.
  EXPECT_TRUE(fs::is_empty(outer.path() / "elsewhere"));
  EXPECT_EQ(read_file(outer.path() / "target.txt"), "untouched");
}

// Builds a tar.gz with python's tarfile, including members that must not be written.
std::string make_tar_gz(const fs::path& dir) {
  // Only regular files carry data. The members are a "./" entry, a folder with an executable and a
  // non-ASCII name, a parent escape, an absolute path, a symlink, a hard link and a FIFO. PAX
  // format keeps the UTF-8 name.
  std::string script = R"PY(
import io, tarfile, sys
out = tarfile.open(sys.argv[1], 'w:gz', format=tarfile.PAX_FORMAT)
def add(name, data=b'', kind=tarfile.REGTYPE, link='', mode=0o644):
    info = tarfile.TarInfo(name); info.type = kind; info.linkname = link; info.mode = mode
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    out.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
add('./', kind=tarfile.DIRTYPE, mode=0o755)
add('frpc_linux_amd6464', kind=tarfile.DIRTYPE, mode=0o755)
add('frpc_linux_amd6464/frpc', b'client', mode=0o755)
add('frpc_linux_amd6464/说明.txt', 'readme'.encode())
add('../escaped.txt', b'bad')
add('/abs.txt', b'bad')
add('link', kind=tarfile.SYMTYPE, link='/etc/passwd')
add('hard', kind=tarfile.LNKTYPE, link='frpc_linux_amd6464/frpc')
add('fifo', kind=tarfile.FIFOTYPE)
out.close()
)PY";
  testing::write_file(dir / "make.py", script);
  std::string command = "python3 '" + (dir / "make.py").string() + "' '" + (dir / "a.tar.gz").string() + "'";
  // python3 must be on PATH. A failure is only recorded, and the file is read regardless, so a
  // missing archive also shows up downstream as empty bytes.
  EXPECT_EQ(std::system(command.c_str()), 0);
  // Returns the archive's bytes, since extract_tar_gz here takes the archive in memory.
  return read_file(dir / "a.tar.gz");
}

TEST(ExtractTarGz, WritesSafeMembersAndSkipsTheRest) {
  TempDir outer;
  fs::path dir = outer.path() / "data";
  fs::create_directory(dir);
  std::string bytes = make_tar_gz(outer.path());
  // Unsafe tar members are skipped, so the status is ok despite the escapes and links in the
  // archive.
  auto status = tunnels::extract_tar_gz(bytes, dir);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(dir / "frpc_linux_amd6464/frpc"), "client");
  EXPECT_EQ(read_file(dir / "frpc_linux_amd6464/说明.txt"), "readme");
  EXPECT_NE(fs::status(dir / "frpc_linux_amd6464/frpc").permissions() & fs::perms::owner_exec, fs::perms::none);
  // "../escaped.txt" would land beside "data", and symlink_status counts link entries whatever
  // they point to.
  EXPECT_FALSE(fs::exists(outer.path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "hard")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "fifo")));
}

TEST(ExtractTarGz, DamagedOrOversizedArchivesFail) {
  TempDir outer;
  std::string bytes = make_tar_gz(outer.path());
  // Text that is not gzip, and half of a good stream, must both fail. These refused runs target
  // the outer folder itself.
  EXPECT_FALSE(tunnels::extract_tar_gz("not a gzip stream", outer.path()).ok());
  EXPECT_FALSE(tunnels::extract_tar_gz(bytes.substr(0, bytes.size() / 2), outer.path()).ok());
  tunnels::ArchiveLimits small;
  // A per-member cap of 3 bytes is below the 6-byte "client" and "readme" members.
  small.max_member_bytes = 3;
  EXPECT_FALSE(tunnels::extract_tar_gz(bytes, outer.path(), small).ok());
}

}  // namespace
}  // namespace pelmora
