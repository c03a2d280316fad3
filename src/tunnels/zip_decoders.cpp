/*
 * Decompresses one ZIP member's data with raw deflate, bzip2 or zstd into a buffer sized from the
 * declared size. All three loops work the same way. They feed input and point the output at the
 * unfilled rest of the buffer. Once the buffer is full, they point the output at a single spare
 * byte, so any further output shows that the data is longer than declared. When the stream ends
 * short of the size, size_mismatch fails as well.
 */
#include "tunnels/zip_decoders.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>
#include <memory>

#include <fmt/format.h>

namespace pelmora::tunnels {
namespace {

// The largest piece handed to zlib or bzip2 at once, so the counts fit their unsigned int fields.
// Example: 3 MiB of input is fed as three pieces of 1 MiB.
constexpr std::size_t kChunk = 1u << 20;

Error size_mismatch(std::uint64_t size) {
  return fail(fmt::format("member data does not match its declared size of {} bytes", size));
}

// Feeds `data` to `step` in pieces that fit the libraries' 32-bit counters.
std::size_t piece(std::size_t remaining) { return remaining < kChunk ? remaining : kChunk; }

}  // namespace

Result<std::string> inflate_raw(std::string_view data, std::uint64_t size) {
  z_stream stream{};
  // Negative window bits select raw deflate without a zlib header, the form that ZIP stores.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("cannot start the deflate decoder");
  // inflateEnd runs on every return once the decoder has started.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  // For size 0 the buffer is empty, so the very first call already writes into the spare byte.
  std::string out(size, '\0');
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    // New input is given only after zlib has used up the previous piece.
    if (stream.avail_in == 0 && in_pos < data.size()) {
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + in_pos));
      stream.avail_in = static_cast<uInt>(piece(data.size() - in_pos));
      in_pos += stream.avail_in;
    }
    // One spare byte of room shows a stream that is longer than declared.
    char spare = 0;
    bool at_end = out_pos == out.size();
    stream.next_out = reinterpret_cast<Bytef*>(at_end ? &spare : out.data() + out_pos);
    stream.avail_out = at_end ? 1 : static_cast<uInt>(piece(out.size() - out_pos));
    uInt before = stream.avail_out;
    code = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = before - stream.avail_out;
    if (at_end && produced > 0) return size_mismatch(size);
    out_pos += produced;
    // Z_BUF_ERROR with all input used means no progress is possible before the end marker.
    // Otherwise Z_BUF_ERROR only means that this call made no progress, and the loop goes on.
    if (code == Z_BUF_ERROR && stream.avail_in == 0 && in_pos == data.size()) return fail("deflate data ends early");
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
      return fail(fmt::format("corrupt deflate data: {}", stream.msg ? stream.msg : zError(code)));
  }
  if (out_pos != out.size()) return size_mismatch(size);
  return out;
}

Result<std::string> decompress_bzip2(std::string_view data, std::uint64_t size) {
  bz_stream stream{};
  // Verbosity 0 and small 0 mean no diagnostics and the normal memory use.
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return fail("cannot start the bzip2 decoder");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&stream, BZ2_bzDecompressEnd);
  std::string out(size, '\0');
  std::size_t in_pos = 0;
  std::size_t out_pos = 0;
  int code = BZ_OK;
  while (code != BZ_STREAM_END) {
    // Unlike the deflate loop, running out of input before BZ_STREAM_END is an error at once.
    if (stream.avail_in == 0) {
      if (in_pos == data.size()) return fail("bzip2 data ends early");
      stream.next_in = const_cast<char*>(data.data() + in_pos);
      stream.avail_in = static_cast<unsigned>(piece(data.size() - in_pos));
      in_pos += stream.avail_in;
    }
    char spare = 0;
    bool at_end = out_pos == out.size();
    stream.next_out = at_end ? &spare : out.data() + out_pos;
    stream.avail_out = at_end ? 1 : static_cast<unsigned>(piece(out.size() - out_pos));
    unsigned before = stream.avail_out;
    code = BZ2_bzDecompress(&stream);
    std::size_t produced = before - stream.avail_out;
    if (at_end && produced > 0) return size_mismatch(size);
    out_pos += produced;
    if (code != BZ_OK && code != BZ_STREAM_END) return fail(fmt::format("corrupt bzip2 data (code {})", code));
  }
  if (out_pos != out.size()) return size_mismatch(size);
  return out;
}

Result<std::string> decompress_zstd(std::string_view data, std::uint64_t size) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) return fail("cannot start the zstd decoder");
  std::string out(size, '\0');
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  std::size_t out_pos = 0;
  // ZSTD_decompressStream returns 0 when a frame is complete. Starting at 1 only makes the loop
  // run at least once.
  std::size_t hint = 1;
  while (hint != 0) {
    char spare = 0;
    bool at_end = out_pos == out.size();
    // The whole unfilled rest of the buffer is offered at once, because zstd counts in size_t and
    // needs no pieces.
    ZSTD_outBuffer dst{at_end ? &spare : out.data() + out_pos, at_end ? 1 : out.size() - out_pos, 0};
    std::size_t in_before = in.pos;
    hint = ZSTD_decompressStream(stream.get(), &dst, &in);
    if (ZSTD_isError(hint)) return fail(fmt::format("corrupt zstd data: {}", ZSTD_getErrorName(hint)));
    if (at_end && dst.pos > 0) return size_mismatch(size);
    out_pos += dst.pos;
    // No input left, none used in this call, and no output produced means the frame is unfinished
    // and can make no more progress.
    if (hint != 0 && in.pos == in.size && in.pos == in_before && dst.pos == 0) return fail("zstd data ends early");
  }
  if (out_pos != out.size()) return size_mismatch(size);
  return out;
}

}  // namespace pelmora::tunnels
