/*
 * Walks a gzip-compressed tar file with libarchive, one header at a time, handing each member and
 * a contents function to visit. The contents function reads from the same reader into one 64 KiB
 * buffer, so it works only during that visit call. Three checks bound the work: the member count,
 * the sum of declared sizes against the allowance, and the bytes the gzip filter has produced
 * against the allowance plus header room.
 */
#include "tunnels/archive/tar_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace pelmora::tunnels {
namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Member names are converted through the thread's character locale; a UTF-8
// one keeps names that are not ASCII. Only this thread's locale changes.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    // If C.UTF-8 cannot be made, the thread keeps its locale and the destructor does nothing.
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~Utf8LocaleScope() {
    if (locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t locale_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

std::string error_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "damaged tar.gz archive";
}

constexpr std::size_t kBlockSize = 64u << 10;
// Room in the decompressed stream for the members' headers, beside their
// contents.
constexpr std::uint64_t kHeaderRoom = 1u << 20;

}  // namespace

Status read_tar_gz(const std::filesystem::path& file, const ArchiveLimits& limits,
                   const std::function<Status(const TarMember&, const TarContents&)>& visit) {
  Utf8LocaleScope locale;
  std::error_code ec;
  const std::uint64_t archive_bytes = std::filesystem::file_size(file, ec);
  if (ec) return fail(ec.message());
  // The allowance comes from the compressed size: with the defaults, 2 MiB allows 40 MiB, 10 KiB
  // gets the 1 MiB floor, and 20 MiB is capped at 256 MiB.
  const std::uint64_t allowed = limits.unpacked_allowance(archive_bytes);
  auto too_large = [&] { return fail(unpacks_too_large_text(archive_bytes, allowed)); };

  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return fail("cannot start the tar reader");
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  if (archive_read_open_filename(a, file.c_str(), kBlockSize) != ARCHIVE_OK) return fail(error_text(a));
  // Everything the gzip stream gives counts, also headers and skipped data.
  auto stream_too_long = [&] {
    return static_cast<std::uint64_t>(archive_filter_bytes(a, 0)) > allowed + kHeaderRoom;
  };

  auto buffer = std::make_unique<char[]>(kBlockSize);
  std::uint64_t members = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int code = archive_read_next_header(a, &entry);
    if (code == ARCHIVE_EOF) break;
    // Warnings still let the member through.
    if (code != ARCHIVE_OK && code != ARCHIVE_WARN) return fail(error_text(a));
    if (stream_too_long()) return too_large();
    // Counting before the check makes member 257 fail under a limit of 256.
    if (++members > limits.max_members) return fail(more_members_than_text(limits.max_members));

    TarMember member;
    const char* name = archive_entry_pathname_utf8(entry);
    // Without a UTF-8 name the raw stored name is used; with no name at all the member's name is
    // empty.
    if (name == nullptr) name = archive_entry_pathname(entry);
    member.name = name != nullptr ? name : "";
    member.mode = static_cast<unsigned>(archive_entry_perm(entry));
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        // A regular entry that is a hard link becomes Other, so it is never written as a file.
        member.kind = archive_entry_hardlink(entry) != nullptr ? TarMember::Kind::Other : TarMember::Kind::File;
        break;
      case AE_IFDIR:
        member.kind = TarMember::Kind::Directory;
        break;
      default:
        member.kind = TarMember::Kind::Other;
    }
    // A member's declared size counts whether it is written or skipped:
    // skipping it still decompresses it.
    const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (size < 0) return fail(fmt::format("member {} has a negative size", member.name));
    member.size = static_cast<std::uint64_t>(size);
    // total never exceeds allowed, so the subtraction cannot wrap, and the test cannot overflow
    // the way total + size could.
    if (member.size > allowed - total) return too_large();
    total += member.size;

    TarContents contents = [&](const PieceSink& sink) -> Status {
      std::uint64_t done = 0;
      for (;;) {
        const la_ssize_t got = archive_read_data(a, buffer.get(), kBlockSize);
        if (got < 0) return fail(error_text(a));
        if (got == 0) break;
        done += static_cast<std::uint64_t>(got);
        // Data past the declared size, or a stream past its bound, stops the member.
        if (done > member.size || stream_too_long()) return too_large();
        if (auto status = sink(std::string_view(buffer.get(), static_cast<std::size_t>(got))); !status) return status;
      }
      if (done != member.size) return fail(fmt::format("member {} ends early", member.name));
      return {};
    };
    if (auto status = visit(member, contents); !status) return status;
  }
  return {};
}

}  // namespace pelmora::tunnels
