/*
 * Builds gzip-compressed tar archives in memory. build_tar_gz writes real members through
 * libarchive. tar_gz_declaring hand-builds one header block, whose size field can promise more
 * data than follows, and gzips it with zlib.
 */
#include "support/tar_builder.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

namespace pelmora::testing {

std::string build_tar_gz(const std::vector<TarEntry>& entries) {
  // libarchive writes into this fixed 64 MiB buffer, and used reports how many bytes it filled.
  std::string out(64u << 20, '\0');
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, e.mode);
    // Directories carry size 0 and get no data; an empty file writes only its header.
    archive_entry_set_size(entry, e.directory ? 0 : static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.directory && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

std::string tar_gz_declaring(const std::string& name, std::uint64_t declared_size) {
  std::string header(512, '\0');
  auto field = [&](std::size_t at, const std::string& text) { header.replace(at, text.size(), text); };
  char number[16];
  field(0, name);
  field(100, "0000755");
  field(108, "0000000");
  field(116, "0000000");
  // The size field takes eleven octal digits: a declared_size of 1024 gives "00000002000".
  std::snprintf(number, sizeof number, "%011llo", static_cast<unsigned long long>(declared_size));
  field(124, number);
  field(136, "00000000000");
  header[156] = '0';
  field(257, "ustar");
  field(263, "00");
  // The checksum is the byte sum of the header with its own field counted as eight spaces. It is
  // then written as six octal digits and a NUL, which leaves the field's last byte a space.
  header.replace(148, 8, std::string(8, ' '));
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(number, sizeof number, "%06o", sum);
  header.replace(148, 7, std::string(number, 6) + '\0');

  z_stream stream{};
  // Window bits 15 + 16 ask zlib for a gzip wrapper around the deflate data.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("gzip");
  std::string out(1024, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(header.data());
  stream.avail_in = static_cast<uInt>(header.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace pelmora::testing
