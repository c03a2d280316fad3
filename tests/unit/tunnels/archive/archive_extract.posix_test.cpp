/*
 * Tests for zip and tar.gz extraction that rely on what only a POSIX host offers here: symbolic
 * links an unprivileged user can make in the target, a tar.gz written by python's tarfile with
 * member kinds that must be skipped, and peak memory read back from a forked child through wait4.
 * ZIP cases build archive bytes in memory, wrap them in testing::ZipFile and check its reader
 * before calling extract_zip. Tar.gz cases write the archive to disk and pass its path to
 * extract_tar_gz, sometimes with custom ArchiveLimits. Every test works inside its own TempDir and
 * extracts into a subfolder, so a file that appears beside that subfolder reveals an escape.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "support/tar_builder.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"
#include "tunnels/archive/archive_writer.hpp"
#include "tunnels/archive/tar_extract.hpp"
#include "tunnels/archive/zip_extract.hpp"

// The archive cases that need what only Linux has here: symbolic links made
// by an unprivileged user, tar.gz clients and a forked child's peak memory.
namespace pelmora {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::read_file;
using testing::TempDir;

// Two links sit inside the target and point outside it: a folder link and a file link. Each member
// name below would reach the outside only by following one of them, so extraction has to fail
// instead.
TEST(ExtractZip, NeverWritesThroughAnExistingLink) {
  TempDir outer;
  fs::path dir = outer.path() / "data";
  fs::create_directory(dir);
  fs::create_directory(outer.path() / "elsewhere");
  fs::create_directory_symlink(outer.path() / "elsewhere", dir / "linked");
  testing::write_file(outer.path() / "target.txt", "untouched");
  fs::create_symlink(outer.path() / "target.txt", dir / "file_link");
  // "linked/x.txt" would pass through the folder link, and "file_link" would overwrite the linked
  // file itself.
  for (const char* name : {"linked/x.txt", "file_link"}) {
    SCOPED_TRACE(name);
    auto bytes = build_zip({{name, "bad", 0}});
    testing::ZipFile file(bytes);
    ASSERT_TRUE(file.reader().ok());
    EXPECT_FALSE(tunnels::extract_zip(*file.reader(), dir).ok());
  }
  // The status alone is not enough proof: after both attempts the outside folder must still be
  // empty and the outside file must keep its text.
  EXPECT_TRUE(fs::is_empty(outer.path() / "elsewhere"));
  EXPECT_EQ(read_file(outer.path() / "target.txt"), "untouched");
}

// Builds a tar.gz with python's tarfile, including members that must not be written.
fs::path make_tar_gz(const fs::path& dir) {
  // Each add writes a header with an explicit type, and only regular files carry data. The members
  // are a root "./" entry, a folder holding an executable and a non-ASCII name (PAX format keeps
  // that name as UTF-8), a parent escape, an absolute path, a symlink, a hard link and a FIFO.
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
  // python3 must be on PATH, and the script takes the output path as argv[1]. A failed run is only
  // recorded by EXPECT_EQ and the path is still returned, so the same problem also shows up as a
  // failed extraction in the caller.
  std::string command = "python3 '" + (dir / "make.py").string() + "' '" + (dir / "a.tar.gz").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return dir / "a.tar.gz";
}

TEST(ExtractTarGz, WritesSafeMembersAndSkipsTheRest) {
  TempDir outer;
  fs::path dir = outer.path() / "data";
  fs::create_directory(dir);
  // Unsafe tar members are skipped rather than failing the whole run, so the status must be ok
  // even though this archive holds escapes and links.
  auto status = tunnels::extract_tar_gz(make_tar_gz(outer.path()), dir);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_file(dir / "frpc_linux_amd6464/frpc"), "client");
  EXPECT_EQ(read_file(dir / "frpc_linux_amd6464/说明.txt"), "readme");
  // The 0o755 mode from the tar header has to carry over as the owner's execute bit.
  EXPECT_NE(fs::status(dir / "frpc_linux_amd6464/frpc").permissions() & fs::perms::owner_exec, fs::perms::none);
  // "../escaped.txt" would land in the outer folder beside "data", so its absence shows the member
  // was skipped.
  EXPECT_FALSE(fs::exists(outer.path() / "escaped.txt"));
  // symlink_status checks the entry itself and not what a link would point to, so a link that was
  // written counts even if its target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "hard")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "fifo")));
}

TEST(ExtractTarGz, DamagedOrOversizedArchivesFail) {
  TempDir outer;
  const fs::path good = make_tar_gz(outer.path());
  const std::string bytes = read_file(good);
  const fs::path target = outer.path() / "out";
  fs::create_directory(target);
  auto archive = [&](const std::string& name, const std::string& content) {
    testing::write_file(outer.path() / name, content);
    return outer.path() / name;
  };
  // Plain text is not a gzip stream, and half of a good file is a stream cut short. Both must
  // fail.
  EXPECT_FALSE(tunnels::extract_tar_gz(archive("text", "not a gzip stream"), target).ok());
  EXPECT_FALSE(tunnels::extract_tar_gz(archive("half", bytes.substr(0, bytes.size() / 2)), target).ok());
  // The two data members hold 12 bytes ("client" and "readme"), which is beyond a total cap of 3.
  tunnels::ArchiveLimits small;
  small.max_unpacked_bytes = 3;
  small.ratio_allowance = 3;
  EXPECT_FALSE(tunnels::extract_tar_gz(good, target, small).ok());
  // Even the four members that would be written are more than three, whether or not skipped
  // members count toward the cap.
  tunnels::ArchiveLimits few;
  few.max_members = 3;
  EXPECT_FALSE(tunnels::extract_tar_gz(good, target, few).ok());
  // After the refusals, default limits still accept the same file into the same folder.
  EXPECT_TRUE(tunnels::extract_tar_gz(good, target).ok());
}

// A member's declared size is checked before its data is read, and data is
// read in pieces: an archive of a few bytes that declares 500 MiB costs no
// memory (measured in a child process of its own, against a child that
// does nothing: what a child inherits differs by build, sanitizers and all).
TEST(ExtractTarGz, DeclaredSizesCostNoMemory) {
  TempDir outer;
  const fs::path file = outer.path() / "tiny.tar.gz";
  // A tar.gz of a few bytes whose one header claims 500 MiB of data.
  testing::write_file(file, testing::tar_gz_declaring("frpc_linux_amd64", 500u << 20));
  // Forks, runs body in the child and leaves through _exit with body's result. _exit skips atexit
  // handlers and stdio flushing, so the child does not run the parent's teardown. The parent
  // returns ru_maxrss, which is in kilobytes on Linux, but only if the child exited with 0.
  // Otherwise it returns -1.
  auto peak_kilobytes_of = [](const std::function<int()>& body) -> long {
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(body());
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
  };
  // An idle child gives the baseline, since what a child inherits differs by build.
  const long idle = peak_kilobytes_of([] { return 0; });
  ASSERT_GT(idle, 0);
  tunnels::ArchiveLimits roomy;
  roomy.max_unpacked_bytes = 1ull << 40;
  roomy.max_ratio = 1ull << 30;
  // Both the default limits and roomy ones, which let 500 MiB pass the total and ratio caps, must
  // refuse. If the archive were accepted, body would return 1, the child would exit with 1, peak
  // would be -1 and the next assertion would fail.
  for (const auto& limits : {tunnels::ArchiveLimits{}, roomy}) {
    const long peak = peak_kilobytes_of([&] {
      fs::create_directory(outer.path() / "out");
      return tunnels::extract_tar_gz(file, outer.path() / "out", limits).ok() ? 1 : 0;
    });
    ASSERT_GT(peak, 0) << "the archive was accepted";
    // 32 * 1024 KB is a 32 MiB margin over the idle child, far below the 500 MiB the header
    // declares.
    EXPECT_LT(peak - idle, 32 * 1024) << "peak kilobytes of the child over an idle one";
    // The folder is removed so the next child can create it afresh.
    fs::remove_all(outer.path() / "out");
  }
}

}  // namespace
}  // namespace pelmora
