/*
 * Reads a ZIP archive held in memory. ZipReader::open locates the end record, checks the central
 * directory against the supported features and ArchiveLimits, and keeps one ZipMember per entry.
 * read then finds a member's data through its local header, decodes it by its method with the
 * zip_decoders functions, and checks the CRC-32. ZIP64, split and encrypted archives are refused
 * while the directory is read, before any member data is touched.
 */
#include "tunnels/zip_reader.hpp"

#include <zlib.h>

#include <fmt/format.h>

#include "tunnels/zip_decoders.hpp"

namespace pelmora::tunnels {
namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kMethodBzip2 = 12;
constexpr std::uint16_t kMethodZstd = 93;
constexpr std::uint16_t kMethodAes = 99;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

// Little-endian reads. The caller must make sure the bytes up to `at + 1`, or `at + 3` for u32,
// lie inside `b`.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Walks the extra-field blocks, each a 16-bit id and a 16-bit length followed by that many bytes.
// A block cut short at the end stops the walk.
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

// The file-type bits of a Unix mode, written in octal.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeDirectory = 0040000;
constexpr std::uint32_t kTypeRegular = 0100000;
constexpr std::uint32_t kTypeSymlink = 0120000;

}  // namespace

bool ZipMember::is_directory() const {
  if ((unix_mode & kTypeMask) == kTypeDirectory) return true;
  // Without a Unix directory mode, a name that ends in a forward slash or a backslash marks a
  // directory.
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipMember::is_symlink() const { return (unix_mode & kTypeMask) == kTypeSymlink; }

bool ZipMember::is_regular() const {
  if (is_directory()) return false;
  std::uint32_t type = unix_mode & kTypeMask;
  // A type of zero, which members from other makers keep because their mode is never set, counts
  // as a regular file.
  return type == 0 || type == kTypeRegular;
}

Result<ZipReader> ZipReader::open(std::string_view bytes, const ArchiveLimits& limits) {
  // The directory is read here, so every ZipReader that open returns already holds its member
  // list.
  ZipReader reader(bytes, limits);
  if (auto status = reader.read_directory(); !status) return std::move(status).take_error();
  return reader;
}

Status ZipReader::read_directory() {
  const std::string_view b = bytes_;
  if (b.size() < kEndRecordSize) return fail("invalid Zip archive: too short for an end of central directory record");
  // The end record sits at the end, before a comment of at most 65535 bytes.
  std::size_t end = std::string_view::npos;
  // The search starts at the last place an end record fits and moves toward the start, going back
  // no further than the longest comment allows. Example: for a 100-byte file it starts at 78, and
  // the lowest position is 0.
  std::size_t lowest = b.size() > kEndRecordSize + 0xFFFF ? b.size() - kEndRecordSize - 0xFFFF : 0;
  for (std::size_t at = b.size() - kEndRecordSize + 1; at-- > lowest;) {
    // Matching signature bytes count only when their comment length field ends exactly at the end
    // of the file.
    if (u32(b, at) == kEndOfDirectory && at + kEndRecordSize + u16(b, at + 20) == b.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return fail("invalid Zip archive: no end of central directory record");
  // A ZIP64 locator sits directly in front of the end record.
  if (end >= 20 && u32(b, end - 20) == kZip64Locator) return fail("ZIP64 archives are not supported");
  std::uint16_t disk = u16(b, end + 4);
  std::uint16_t directory_disk = u16(b, end + 6);
  std::uint16_t entries_here = u16(b, end + 8);
  std::uint16_t entries = u16(b, end + 10);
  std::uint32_t directory_size = u32(b, end + 12);
  std::uint32_t directory_offset = u32(b, end + 16);
  // All-ones values in the end record mean that the real values are kept in ZIP64 records.
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF)
    return fail("ZIP64 archives are not supported");
  if (disk != 0 || directory_disk != 0 || entries_here != entries)
    return fail("split (multi-disk) Zip archives are not supported");
  // The directory must end no later than the end record. The 64-bit sum keeps offset plus size
  // from wrapping.
  if (static_cast<std::uint64_t>(directory_offset) + directory_size > end)
    return fail("invalid Zip archive: central directory lies outside the file");
  if (entries > limits_.max_members)
    return fail(fmt::format("Zip archive has {} members, more than the {} allowed", entries, limits_.max_members));

  std::size_t at = directory_offset;
  const std::size_t directory_end = static_cast<std::size_t>(directory_offset) + directory_size;
  std::uint64_t total = 0;
  members_.reserve(entries);
  for (std::uint16_t i = 0; i < entries; ++i) {
    // Each entry is checked against the end of the directory, not of the file, so an entry cannot
    // run into the end record.
    if (at + kDirectoryEntrySize > directory_end || u32(b, at) != kDirectoryEntry)
      return fail(fmt::format("invalid Zip archive: central directory entry {} is damaged", i));
    ZipMember m;
    std::uint16_t made_by = u16(b, at + 4);
    m.flags = u16(b, at + 8);
    m.method = u16(b, at + 10);
    m.crc32 = u32(b, at + 16);
    m.compressed_size = u32(b, at + 20);
    m.size = u32(b, at + 24);
    std::uint16_t name_length = u16(b, at + 28);
    std::uint16_t extra_length = u16(b, at + 30);
    std::uint16_t comment_length = u16(b, at + 32);
    std::uint16_t start_disk = u16(b, at + 34);
    std::uint32_t external = u32(b, at + 38);
    m.local_header_offset = u32(b, at + 42);
    // Entries vary in length: a fixed part, then the name, the extra field and the comment.
    std::size_t next = at + kDirectoryEntrySize + name_length + extra_length + comment_length;
    if (next > directory_end) return fail(fmt::format("invalid Zip archive: central directory entry {} is damaged", i));
    // The name is kept as the stored bytes, with no character-set conversion.
    m.name.assign(b.substr(at + kDirectoryEntrySize, name_length));
    std::string_view extra = b.substr(at + kDirectoryEntrySize + name_length, extra_length);
    // Any all-ones size or offset, or a ZIP64 extra block, refuses the member, so the 32-bit
    // fields read here are the real values.
    if (m.compressed_size == 0xFFFFFFFF || m.size == 0xFFFFFFFF || m.local_header_offset == 0xFFFFFFFF ||
        start_disk == 0xFFFF || has_zip64_extra(extra))
      return fail(fmt::format("member {}: ZIP64 members are not supported", m.name));
    // Flag bit 0, flag bit 6 or the AES method refuses the member.
    if ((m.flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || m.method == kMethodAes)
      return fail(fmt::format("member {}: encrypted members are not supported", m.name));
    // Unix makers (made-by host 3) keep the file mode in the high half.
    if ((made_by >> 8) == 3) m.unix_mode = external >> 16;
    // The limits use the declared uncompressed size, and the decoders hold their output to exactly
    // that size, so these checks bound what read can produce.
    if (m.size > limits_.max_member_bytes)
      return fail(fmt::format("member {} is {} bytes, more than the {} allowed", m.name, m.size,
                              limits_.max_member_bytes));
    // Example: with max_total_bytes at 100, members of 60 and 50 bytes fail at the second one.
    total += m.size;
    if (total > limits_.max_total_bytes)
      return fail(fmt::format("Zip archive unpacks to more than the {} bytes allowed", limits_.max_total_bytes));
    members_.push_back(std::move(m));
    at = next;
  }
  return {};
}

Result<std::string_view> ZipReader::member_data(const ZipMember& m) const {
  const std::string_view b = bytes_;
  // Held in 64 bits so the sums below cannot wrap.
  std::uint64_t at = m.local_header_offset;
  if (at + kLocalHeaderSize > b.size() || u32(b, at) != kLocalHeader)
    return fail(fmt::format("member {}: local header is missing or damaged", m.name));
  // The data starts after the local header's own name and extra lengths, which need not equal
  // those in the central directory.
  std::uint64_t data_start = at + kLocalHeaderSize + u16(b, at + 26) + u16(b, at + 28);
  // The central directory's sizes hold even when the local header left them
  // to a data descriptor after the data.
  if (data_start + m.compressed_size > b.size())
    return fail(fmt::format("member {}: data lies outside the file", m.name));
  // The length of the slice comes from the central directory.
  return b.substr(data_start, m.compressed_size);
}

Result<std::string> ZipReader::read(const ZipMember& m) const {
  auto data = member_data(m);
  if (!data) return std::move(data).take_error();
  Result<std::string> out = fail("");
  switch (m.method) {
    case kMethodStored:
      // Stored data is copied as it is, so its length must already equal the declared size.
      if (m.compressed_size != m.size)
        return fail(fmt::format("member {}: stored data does not match its declared size", m.name));
      out = std::string(*data);
      break;
    case kMethodDeflated:
      out = inflate_raw(*data, m.size);
      break;
    case kMethodBzip2:
      out = decompress_bzip2(*data, m.size);
      break;
    case kMethodZstd:
      out = decompress_zstd(*data, m.size);
      break;
    default:
      return fail(fmt::format("member {}: compression method {} is not supported", m.name, m.method));
  }
  // Decoder errors get the member name put in front of them.
  if (!out) return fail(fmt::format("member {}: {}", m.name, out.error()));
  std::uint32_t crc = 0;
  std::string_view text = *out;
  // The CRC-32 runs over the decoded bytes, starting from zero as zlib's initial value.
  crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), text.size()));
  if (crc != m.crc32) return fail(fmt::format("member {}: CRC check failed", m.name));
  return out;
}

}  // namespace pelmora::tunnels
