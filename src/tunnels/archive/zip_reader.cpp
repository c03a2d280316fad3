/*
 * Reads a ZIP archive through its central directory without loading whole members. `open` measures
 * the file, then `read_directory` finds the end record in the file's last 65577 bytes. It refuses
 * ZIP64, multi-disk and encrypted archives, and fills `members_` while summing the declared sizes
 * against the limits. `read` later locates one member's data via its local header. It feeds that
 * data in bounded pieces to the stored path or to a decoder from zip_decoders.cpp, and checks the
 * CRC over everything delivered. All file access goes through `read_at`, which bounds every read
 * to the file.
 */
#include "tunnels/archive/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "tunnels/archive/zip_decoders.hpp"

namespace pelmora::tunnels {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxComment = 0xFFFF;
// A client's directory is a few hundred bytes; this leaves room for any
// honest archive within the member limit.
constexpr std::uint64_t kMaxDirectoryBytes = 1u << 20;
constexpr std::size_t kPieceSize = 256u << 10;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kMethodBzip2 = 12;
constexpr std::uint16_t kMethodZstd = 93;
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// ZIP integers are little-endian. For example, bytes 0x50 0x4b give 0x4b50, and `u32` joins two of
// these, low half first.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// The extra field is a chain of records, each a 2-byte id, a 2-byte length and the data. The walk
// stops when fewer than 4 bytes remain, so a length running past the end simply ends the search.
bool has_zip64_extra(std::string_view extra) {
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    std::uint16_t id = u16(extra, at);
    std::uint16_t length = u16(extra, at + 2);
    if (id == kZip64ExtraId) return true;
    at += 4 + length;
  }
  return false;
}

constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeDirectory = 0040000;
constexpr std::uint32_t kTypeRegular = 0100000;
constexpr std::uint32_t kTypeSymlink = 0120000;

}  // namespace

// A Unix directory mode decides first. Without one, a trailing slash or backslash marks a
// directory, which covers makers that record no Unix mode.
bool ZipMember::is_directory() const {
  if ((unix_mode & kTypeMask) == kTypeDirectory) return true;
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipMember::is_symlink() const { return (unix_mode & kTypeMask) == kTypeSymlink; }

// A type of 0 means no Unix mode was recorded (see `unix_mode`), so such non-directory members
// count as regular files. Symlinks and all other types do not.
bool ZipMember::is_regular() const {
  if (is_directory()) return false;
  std::uint32_t type = unix_mode & kTypeMask;
  return type == 0 || type == kTypeRegular;
}

// The size is taken once, by seeking to the end. Every later bound in `read_at` and `read` is
// checked against it.
Result<ZipReader> ZipReader::open(const std::filesystem::path& file, const ArchiveLimits& limits) {
  auto stream = std::make_unique<std::ifstream>(file, std::ios::binary);
  if (!*stream) return fail(fmt::format("cannot open {}", file.string()));
  stream->seekg(0, std::ios::end);
  const auto size = static_cast<std::streamoff>(stream->tellg());
  if (size < 0) return fail(fmt::format("cannot read {}", file.string()));
  ZipReader reader(std::move(stream), static_cast<std::uint64_t>(size));
  if (auto status = reader.read_directory(limits); !status) return std::move(status).take_error();
  return reader;
}

Result<std::string> ZipReader::read_at(std::uint64_t offset, std::size_t length) const {
  // The check is written as `length > size_ - offset` so that a large offset plus length cannot
  // wrap around and pass.
  if (offset > size_ || length > size_ - offset) return fail("invalid Zip archive: a record lies outside the file");
  std::string bytes(length, '\0');
  // This clears the eof/fail state a previous short read may have left, without which the seek and
  // read below would do nothing.
  file_->clear();
  file_->seekg(static_cast<std::streamoff>(offset));
  file_->read(bytes.data(), static_cast<std::streamsize>(length));
  if (static_cast<std::size_t>(file_->gcount()) != length) return fail("cannot read the Zip archive");
  return bytes;
}

Status ZipReader::read_directory(const ArchiveLimits& limits) {
  if (size_ < kEndRecordSize) return fail("invalid Zip archive: too short for an end of central directory record");
  // The end record sits at the end, before a comment of at most 65535 bytes,
  // and may have a ZIP64 locator right before it.
  const std::uint64_t tail_length = std::min<std::uint64_t>(size_, kZip64LocatorSize + kEndRecordSize + kMaxComment);
  const std::uint64_t tail_start = size_ - tail_length;
  auto tail_bytes = read_at(tail_start, static_cast<std::size_t>(tail_length));
  if (!tail_bytes) return std::move(tail_bytes).take_error();
  const std::string_view b = *tail_bytes;
  std::size_t end = std::string_view::npos;
  // The record can start no earlier than its 22 bytes plus a full 65535-byte comment before the
  // end. Anything lower in the tail is only room for a ZIP64 locator.
  const std::size_t lowest = b.size() > kEndRecordSize + kMaxComment ? b.size() - kEndRecordSize - kMaxComment : 0;
  // The scan runs backward from the last place a 22-byte record fits, down to and including
  // `lowest`. The post-decrement form ends cleanly at 0 without unsigned wrap-around.
  for (std::size_t at = b.size() - kEndRecordSize + 1; at-- > lowest;) {
    // A candidate counts only if its own comment length reaches exactly to the end of the file.
    // For example, a record with comment length 0 must start 22 bytes before the end, so signature
    // bytes inside a comment are passed over.
    if (u32(b, at) == kEndOfDirectory && at + kEndRecordSize + u16(b, at + 20) == b.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return fail("invalid Zip archive: no end of central directory record");
  // A ZIP64 locator, if present, sits immediately before the end record.
  if (end >= kZip64LocatorSize && u32(b, end - kZip64LocatorSize) == kZip64Locator)
    return fail("ZIP64 archives are not supported");
  std::uint16_t disk = u16(b, end + 4);
  std::uint16_t directory_disk = u16(b, end + 6);
  std::uint16_t entries_here = u16(b, end + 8);
  std::uint16_t entries = u16(b, end + 10);
  std::uint32_t directory_size = u32(b, end + 12);
  std::uint32_t directory_offset = u32(b, end + 16);
  // These all-ones values are the ZIP markers meaning the real value lives in ZIP64 records.
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    return fail("ZIP64 archives are not supported");
  if (disk != 0 || directory_disk != 0 || entries_here != entries)
    return fail("split (multi-disk) Zip archives are not supported");
  // `tail_start + end` is the end record's offset in the file. The directory must finish before
  // it, and the 64-bit sum keeps two 32-bit fields from overflowing.
  if (static_cast<std::uint64_t>(directory_offset) + directory_size > tail_start + end)
    return fail("invalid Zip archive: central directory lies outside the file");
  // Both limits are checked before the directory is read, so its allocation is bounded by 1 MiB.
  if (entries > limits.max_members) return fail(too_many_members_text(entries, limits.max_members));
  if (directory_size > kMaxDirectoryBytes) return fail(directory_too_large_text(kMaxDirectoryBytes));
  auto directory_bytes = read_at(directory_offset, directory_size);
  if (!directory_bytes) return std::move(directory_bytes).take_error();
  const std::string_view d = *directory_bytes;

  // For example, a 5,000,000-byte archive under the default limits gets min(256 MiB, max(1 MiB,
  // 100,000,000)) = 100,000,000 bytes.
  const std::uint64_t allowed = limits.unpacked_allowance(size_);
  std::size_t at = 0;
  std::uint64_t total = 0;
  members_.reserve(entries);
  for (std::uint16_t i = 0; i < entries; ++i) {
    if (at + kDirectoryEntrySize > d.size() || u32(d, at) != kDirectoryEntry)
      return fail(fmt::format("invalid Zip archive: central directory entry {} is damaged", i));
    ZipMember m;
    std::uint16_t made_by = u16(d, at + 4);
    m.flags = u16(d, at + 8);
    m.method = u16(d, at + 10);
    m.crc32 = u32(d, at + 16);
    m.compressed_size = u32(d, at + 20);
    m.size = u32(d, at + 24);
    std::uint16_t name_length = u16(d, at + 28);
    std::uint16_t extra_length = u16(d, at + 30);
    std::uint16_t comment_length = u16(d, at + 32);
    std::uint16_t start_disk = u16(d, at + 34);
    std::uint32_t external = u32(d, at + 38);
    m.local_header_offset = u32(d, at + 42);
    // The entry's variable parts follow its 46 fixed bytes. The whole entry must fit in the
    // directory before its name or extra field is sliced out.
    std::size_t next = at + kDirectoryEntrySize + name_length + extra_length + comment_length;
    if (next > d.size()) return fail(fmt::format("invalid Zip archive: central directory entry {} is damaged", i));
    m.name.assign(d.substr(at + kDirectoryEntrySize, name_length));
    std::string_view extra = d.substr(at + kDirectoryEntrySize + name_length, extra_length);
    if (m.compressed_size == 0xFFFFFFFF || m.size == 0xFFFFFFFF || m.local_header_offset == 0xFFFFFFFF ||
        start_disk == 0xFFFF || has_zip64_extra(extra))
      return fail(fmt::format("member {}: ZIP64 members are not supported", m.name));
    if ((m.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || m.method == kMethodAes)
      return fail(fmt::format("member {}: encrypted members are not supported", m.name));
    // Unix makers (made-by host 3) keep the file mode in the high half.
    if ((made_by >> 8) == 3) m.unix_mode = external >> 16;
    // Only declared sizes are summed here. The decoders later refuse any member whose real output
    // differs from its declared size, so this total also bounds what `read` can produce.
    total += m.size;
    if (total > allowed) return fail(unpacks_too_large_text(size_, allowed));
    members_.push_back(std::move(m));
    at = next;
  }
  return {};
}

Status ZipReader::read(const ZipMember& m, const PieceSink& sink) const {
  auto header = read_at(m.local_header_offset, kLocalHeaderSize);
  if (!header || u32(*header, 0) != kLocalHeader)
    return fail(fmt::format("member {}: local header is missing or damaged", m.name));
  // The local header's own name and extra lengths (offsets 26 and 28) are used here, since they
  // may differ from the central directory's.
  const std::uint64_t data_start = m.local_header_offset + kLocalHeaderSize + u16(*header, 26) + u16(*header, 28);
  // The central directory's sizes hold even when the local header left them
  // to a data descriptor after the data.
  if (data_start > size_ || m.compressed_size > size_ - data_start)
    return fail(fmt::format("member {}: data lies outside the file", m.name));

  std::uint64_t position = data_start;
  const std::uint64_t data_end = data_start + m.compressed_size;
  std::string piece;
  // Each call reads at most 256 KiB, ending at the compressed size. The string `piece` is captured
  // by reference, so the returned view stays valid until the next call. The empty view returned at
  // `data_end` is the end signal that `Input` and the stored loop expect.
  PieceSource source = [&]() -> Result<std::string_view> {
    const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, data_end - position));
    if (length == 0) return std::string_view();
    auto bytes = read_at(position, length);
    if (!bytes) return std::move(bytes).take_error();
    piece = std::move(*bytes);
    position += length;
    return std::string_view(piece);
  };
  // This yields zlib's initial CRC value, which is then extended over every uncompressed piece in
  // order.
  uLong crc = crc32_z(0, nullptr, 0);
  // The CRC is updated before the caller's sink sees each piece, so it covers exactly the bytes
  // delivered.
  PieceSink checked = [&](std::string_view out) -> Status {
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(out.data()), out.size());
    return sink(out);
  };

  Status decoded;
  switch (m.method) {
    case kMethodStored:
      // Stored data is copied as is, so its two sizes must agree. `decoded` stays successful on
      // this path.
      if (m.compressed_size != m.size)
        return fail(fmt::format("member {}: stored data does not match its declared size", m.name));
      for (;;) {
        auto next = source();
        if (!next) return fail(fmt::format("member {}: {}", m.name, next.error()));
        if (next->empty()) break;
        if (auto status = checked(*next); !status) return status;
      }
      break;
    case kMethodDeflated:
      decoded = inflate_raw(source, m.size, checked);
      break;
    case kMethodBzip2:
      decoded = decompress_bzip2(source, m.size, checked);
      break;
    case kMethodZstd:
      decoded = decompress_zstd(source, m.size, checked);
      break;
    default:
      return fail(fmt::format("member {}: compression method {} is not supported", m.name, m.method));
  }
  if (!decoded) return fail(fmt::format("member {}: {}", m.name, decoded.error()));
  // The CRC can only be judged after the last piece, by which point the sink has already received
  // the member's data.
  if (static_cast<std::uint32_t>(crc) != m.crc32) return fail(fmt::format("member {}: CRC check failed", m.name));
  return {};
}

}  // namespace pelmora::tunnels
