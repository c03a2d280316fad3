/*
 * Walks a gzip-compressed tar archive held in memory with libarchive, building one TarMember per
 * header and handing it to the visitor. The member count, each file's size and the running total
 * are checked against ArchiveLimits before any file data is copied into memory. For the whole
 * walk, a UTF-8 character locale is set on the calling thread so that member names can be decoded.
 */
#include "tunnels/tar_reader.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <memory>

#include <fmt/format.h>

namespace pelmora::tunnels {
namespace {

struct ArchiveDeleter {
  // Lets unique_ptr free the libarchive reader on every return path.
  void operator()(archive* a) const { archive_read_free(a); }
};

// Member names are converted through the thread's character locale; a UTF-8
// one keeps names that are not ASCII. Only this thread's locale changes.
class Utf8LocaleScope {
 public:
  Utf8LocaleScope() {
    // If "C.UTF-8" cannot be made, newlocale returns zero and the thread keeps its current locale.
    locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~Utf8LocaleScope() {
    // Nothing was installed, so there is nothing to restore or free.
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
  // libarchive may have no message to give, in which case a fixed text is used.
  return text != nullptr ? text : "damaged tar.gz archive";
}

}  // namespace

Status read_tar_gz(std::string_view bytes, const ArchiveLimits& limits,
                   const std::function<Status(const TarMember&)>& visit) {
  Utf8LocaleScope locale;
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) return fail("cannot start the tar reader");
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_gnutar(a);
  // The archive is read in place, so `bytes` must stay alive until this function returns.
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return fail(error_text(a));

  std::uint64_t members = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int code = archive_read_next_header(a, &entry);
    if (code == ARCHIVE_EOF) break;
    // Headers that come with ARCHIVE_WARN are still processed.
    if (code != ARCHIVE_OK && code != ARCHIVE_WARN) return fail(error_text(a));
    // The count rises before the member is built, so the walk fails as soon as the first member
    // past max_members appears.
    if (++members > limits.max_members)
      return fail(fmt::format("tar archive has more than the {} members allowed", limits.max_members));

    TarMember member;
    const char* name = archive_entry_pathname_utf8(entry);
    // The raw name is used when no UTF-8 form is available. A member without any name gets the
    // empty text.
    if (name == nullptr) name = archive_entry_pathname(entry);
    member.name = name != nullptr ? name : "";
    member.mode = static_cast<unsigned>(archive_entry_perm(entry));
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG:
        // A regular entry that is a hard link carries no data of its own, so it becomes Other and
        // its data is never read.
        member.kind = archive_entry_hardlink(entry) != nullptr ? TarMember::Kind::Other : TarMember::Kind::File;
        break;
      case AE_IFDIR:
        member.kind = TarMember::Kind::Directory;
        break;
      default:
        member.kind = TarMember::Kind::Other;
    }
    if (member.kind == TarMember::Kind::File) {
      // A size that is not set counts as zero, which gives an empty file.
      la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
      if (size < 0 || static_cast<std::uint64_t>(size) > limits.max_member_bytes)
        return fail(fmt::format("member {} is larger than the {} bytes allowed", member.name, limits.max_member_bytes));
      // Only file members add to the total. Example: with max_total_bytes at 10, files of 6 and 5
      // bytes fail at the second one, before its data is read.
      total += static_cast<std::uint64_t>(size);
      if (total > limits.max_total_bytes)
        return fail(fmt::format("tar archive unpacks to more than the {} bytes allowed", limits.max_total_bytes));
      member.data.resize(static_cast<std::size_t>(size));
      std::size_t filled = 0;
      while (filled < member.data.size()) {
        la_ssize_t got = archive_read_data(a, member.data.data() + filled, member.data.size() - filled);
        if (got < 0) return fail(error_text(a));
        // A read of zero bytes before the buffer is full means the data is shorter than its header
        // claims.
        if (got == 0) return fail(fmt::format("member {} ends early", member.name));
        filled += static_cast<std::size_t>(got);
      }
    }
    if (auto status = visit(member); !status) return status;
  }
  return {};
}

}  // namespace pelmora::tunnels
