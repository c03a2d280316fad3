/*
 * Decodes one ZIP member's compressed data (raw deflate, bzip2 or zstd) from a piece source into a
 * piece sink, and holds the count of output bytes to the member's declared size. Each decoder runs
 * the same loop. It refills the library's input only once the previous piece is used up, decodes
 * into the single fixed buffer that `Output` owns, and passes that buffer's new bytes through
 * `Output::deliver` before the next round overwrites them. It stops at the codec's end of stream.
 * `Output::finish` then requires the exact declared total.
 */
#include "tunnels/archive/zip_decoders.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <memory>

#include <fmt/format.h>

namespace pelmora::tunnels {
namespace {

// 256u << 10 is 262144 bytes: one buffer of this size is allocated per decode and reused on every
// round.
constexpr std::size_t kOutputSize = 256u << 10;

Error size_mismatch(std::uint64_t size) {
  return fail(fmt::format("member data does not match its declared size of {} bytes", size));
}

// The decoders' output buffer, counted against the declared size.
class Output {
 public:
  Output(std::uint64_t size, const PieceSink& sink)
      : buffer_(std::make_unique<char[]>(kOutputSize)), size_(size), sink_(sink) {}

  char* room() { return buffer_.get(); }
  static constexpr std::size_t capacity() { return kOutputSize; }

  // Hands on the first `produced` bytes of the buffer.
  Status deliver(std::size_t produced) {
    // This check runs before the sink sees anything, so excess output is never delivered. For
    // example, with size 10 and 8 bytes done, a round producing 5 fails here, and the 5 bytes go
    // nowhere.
    if (produced > size_ - done_) return size_mismatch(size_);
    done_ += produced;
    // A round that produced nothing still succeeds, and the sink is not called with an empty
    // piece.
    if (produced == 0) return {};
    return sink_(std::string_view(buffer_.get(), produced));
  }
  Status finish() const {
    // This catches short output, such as a stream that ended cleanly after 9 of 10 declared bytes.
    // Long output was already refused in `deliver`.
    if (done_ != size_) return size_mismatch(size_);
    return {};
  }

 private:
  std::unique_ptr<char[]> buffer_;
  std::uint64_t size_;
  std::uint64_t done_ = 0;
  const PieceSink& sink_;
};

// The next piece of input, or an empty one once the input has ended.
class Input {
 public:
  explicit Input(const PieceSource& source) : source_(source) {}
  // After the source has returned one empty piece, later calls return empty without calling the
  // source again. A failed read does not mark the input as ended.
  Result<std::string_view> next() {
    if (ended_) return std::string_view();
    auto piece = source_();
    if (piece && piece->empty()) ended_ = true;
    return piece;
  }
  bool ended() const { return ended_; }

 private:
  const PieceSource& source_;
  bool ended_ = false;
};

}  // namespace

Status inflate_raw(const PieceSource& source, std::uint64_t size, const PieceSink& sink) {
  z_stream stream{};
  // -MAX_WBITS selects raw deflate with no zlib header or trailer, which is how ZIP stores
  // deflated members.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail("cannot start the deflate decoder");
  // From here on, `inflateEnd` runs on every return path, the error returns included.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  Input in(source);
  Output out(size, sink);
  for (;;) {
    // A new piece is fetched only once the last one is fully consumed. The source in
    // zip_reader.cpp reuses one string for every piece, so an earlier fetch would invalidate the
    // bytes zlib is still reading.
    if (stream.avail_in == 0 && !in.ended()) {
      auto piece = in.next();
      if (!piece) return std::move(piece).take_error();
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece->data()));
      stream.avail_in = static_cast<uInt>(piece->size());
    }
    stream.next_out = reinterpret_cast<Bytef*>(out.room());
    stream.avail_out = static_cast<uInt>(Output::capacity());
    const int code = inflate(&stream, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible this round, for example with no input left.
    // It is judged after delivery, below.
    if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR)
      return fail(fmt::format("corrupt deflate data: {}", stream.msg ? stream.msg : zError(code)));
    // The bytes written this round are the buffer capacity minus what zlib left free. They must be
    // delivered now, because the next round writes over the same buffer.
    if (auto status = out.deliver(Output::capacity() - stream.avail_out); !status) return status;
    if (code == Z_STREAM_END) break;
    // zlib could make no progress, the source has ended and all input is used, yet no
    // end-of-stream marker came, so the data is truncated.
    if (code == Z_BUF_ERROR && in.ended() && stream.avail_in == 0) return fail("deflate data ends early");
  }
  return out.finish();
}

Status decompress_bzip2(const PieceSource& source, std::uint64_t size, const PieceSink& sink) {
  bz_stream stream{};
  // The two zeros are the library's verbosity and small-memory switches, so decoding runs quietly
  // with the normal, faster memory mode.
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return fail("cannot start the bzip2 decoder");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&stream, BZ2_bzDecompressEnd);
  Input in(source);
  Output out(size, sink);
  for (;;) {
    if (stream.avail_in == 0 && !in.ended()) {
      auto piece = in.next();
      if (!piece) return std::move(piece).take_error();
      stream.next_in = const_cast<char*>(piece->data());
      stream.avail_in = static_cast<unsigned>(piece->size());
    }
    stream.next_out = out.room();
    stream.avail_out = static_cast<unsigned>(Output::capacity());
    const int code = BZ2_bzDecompress(&stream);
    if (code != BZ_OK && code != BZ_STREAM_END) return fail(fmt::format("corrupt bzip2 data (code {})", code));
    const std::size_t produced = Output::capacity() - stream.avail_out;
    if (auto status = out.deliver(produced); !status) return status;
    if (code == BZ_STREAM_END) break;
    // bzip2 has no buffer-error code, so truncation shows as a round that produced nothing after
    // all input has been read and consumed.
    if (produced == 0 && in.ended() && stream.avail_in == 0) return fail("bzip2 data ends early");
  }
  return out.finish();
}

Status decompress_zstd(const PieceSource& source, std::uint64_t size, const PieceSink& sink) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!stream) return fail("cannot start the zstd decoder");
  Input in(source);
  Output out(size, sink);
  ZSTD_inBuffer input{nullptr, 0, 0};
  for (;;) {
    // zstd tracks consumption through `input.pos`. A new piece is loaded only when `pos` has
    // reached `size`, for the same buffer-reuse reason as in the deflate loop.
    if (input.pos == input.size && !in.ended()) {
      auto piece = in.next();
      if (!piece) return std::move(piece).take_error();
      input = {piece->data(), piece->size(), 0};
    }
    ZSTD_outBuffer output{out.room(), Output::capacity(), 0};
    const std::size_t hint = ZSTD_decompressStream(stream.get(), &output, &input);
    if (ZSTD_isError(hint)) return fail(fmt::format("corrupt zstd data: {}", ZSTD_getErrorName(hint)));
    if (auto status = out.deliver(output.pos); !status) return status;
    // A return of 0 means a frame has been fully decoded and flushed. Any other value only hints
    // at how much more input is wanted.
    if (hint == 0) break;
    // No output, an ended source and fully consumed input together mean the frame stopped partway.
    if (output.pos == 0 && in.ended() && input.pos == input.size) return fail("zstd data ends early");
  }
  return out.finish();
}

}  // namespace pelmora::tunnels
