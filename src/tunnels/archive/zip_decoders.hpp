#pragma once

#include <cstdint>

#include "core/result.hpp"
#include "tunnels/archive/byte_pieces.hpp"

namespace pelmora::tunnels {

// Decoders for the compressed data of one ZIP member, from `in` to `out`
// through buffers of a fixed size. Each produces exactly `size` bytes or
// fails; output past `size` is an error and never reaches `out`.
Status inflate_raw(const PieceSource& in, std::uint64_t size, const PieceSink& out);
Status decompress_bzip2(const PieceSource& in, std::uint64_t size, const PieceSink& out);
Status decompress_zstd(const PieceSource& in, std::uint64_t size, const PieceSink& out);

}  // namespace pelmora::tunnels
