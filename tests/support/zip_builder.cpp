/*
 * Assembles ZIP archives byte by byte so tests set every header field. build_zip writes each
 * member's local header and data into out and collects its central directory record in a second
 * string. It then appends that directory and the end record that locates it. ZipFile writes the
 * bytes into its own temporary folder and opens a reader on the file.
 */
#include "support/zip_builder.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace pelmora::testing {
namespace {

// Fields are little-endian: put32 of 0x12345678 emits 78 56 34 12.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string compress(const std::string& data, std::uint16_t method) {
  switch (method) {
    case 0:
      return data;
    case 8: {
      z_stream s{};
      // Negative window bits give raw deflate without a zlib header or trailer.
      deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      std::string out(deflateBound(&s, data.size()) + 16, '\0');
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      s.avail_in = static_cast<uInt>(data.size());
      s.next_out = reinterpret_cast<Bytef*>(out.data());
      s.avail_out = static_cast<uInt>(out.size());
      if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
      out.resize(s.total_out);
      deflateEnd(&s);
      return out;
    }
    case 12: {
      // Room for the input plus 1% plus 600 bytes; length comes back holding the compressed size.
      unsigned length = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
      std::string out(length, '\0');
      if (BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(data.data()),
                                   static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK)
        throw std::runtime_error("bzip2");
      out.resize(length);
      return out;
    }
    case 93: {
      std::string out(ZSTD_compressBound(data.size()), '\0');
      std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
      if (ZSTD_isError(n)) throw std::runtime_error("zstd");
      out.resize(n);
      return out;
    }
  }
  // Any method other than 0, 8, 12 or 93 is rejected.
  throw std::runtime_error("unknown method");
}

}  // namespace

std::string build_zip(const std::vector<ZipEntry>& entries) {
  std::string out, directory;
  for (const auto& e : entries) {
    std::string packed = compress(e.data, e.method);
    // The CRC is taken over the uncompressed data.
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                static_cast<uInt>(e.data.size())));
    std::uint16_t flags = static_cast<std::uint16_t>((e.data_descriptor ? 0x0008 : 0) | 0x0800 | e.extra_flags);
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    std::uint16_t version = e.method == 93 ? 63 : e.method == 12 ? 46 : 20;
    put32(out, 0x04034b50);
    put16(out, version);
    put16(out, flags);
    put16(out, e.method);
    put32(out, 0);
    // With a data descriptor these three fields stay zero here and the real values follow the
    // data.
    put32(out, e.data_descriptor ? 0 : crc);
    put32(out, e.data_descriptor ? 0 : static_cast<std::uint32_t>(packed.size()));
    put32(out, e.data_descriptor ? 0 : static_cast<std::uint32_t>(e.data.size()));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out += e.name;
    out += packed;
    if (e.data_descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(packed.size()));
      put32(out, static_cast<std::uint32_t>(e.data.size()));
    }
    put32(directory, 0x02014b50);
    // A nonzero unix_mode puts 3 in the upper byte so readers take the high 16 bits of the
    // external attributes below as that mode, for example 0100755.
    put16(directory, (e.unix_mode != 0 ? 3u << 8 : 0u) | version);
    put16(directory, version);
    put16(directory, flags);
    put16(directory, e.method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, static_cast<std::uint32_t>(packed.size()));
    put32(directory, static_cast<std::uint32_t>(e.data.size()));
    put16(directory, static_cast<std::uint32_t>(e.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, e.unix_mode << 16);
    // The offset of the local header, taken before the header was written, lets readers find the
    // member from the directory.
    put32(directory, offset);
    directory += e.name;
  }
  std::uint32_t directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // Entry counts and sizes are cut to 16 and 32 bits.
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

namespace {
std::filesystem::path written(const TempDir& dir, const std::string& bytes) {
  std::filesystem::path file = dir.path() / "archive.zip";
  write_file(file, bytes);
  return file;
}
}  // namespace

// Members are set up in declaration order, so the folder exists before the file is written and the
// file exists before the reader opens it.
ZipFile::ZipFile(const std::string& bytes, const tunnels::ArchiveLimits& limits)
    : path_(written(dir_, bytes)), reader_(tunnels::ZipReader::open(path_, limits)) {}

Result<std::string> read_member(const tunnels::ZipReader& reader, const tunnels::ZipMember& member) {
  std::string out;
  // Each piece is appended and an ok status is returned so the reader goes on; a reader error is
  // passed on in place of the partial text.
  auto status = reader.read(member, [&](std::string_view piece) -> Status {
    out.append(piece);
    return {};
  });
  if (!status) return std::move(status).take_error();
  return out;
}

}  // namespace pelmora::testing
