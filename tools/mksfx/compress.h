// Deflate as mksfx writes it. An entry up to PieceSize bytes is compressed whole by libdeflate
// (the better ratio and speed, but only whole buffers). A larger file is cut into pieces of
// PieceSize bytes, compressed one by one with zlib's streaming deflate: each piece is primed
// with the 32 KiB before it, so matches reach across the cut, and ends on a byte boundary with
// an empty stored block (a sync flush), except the last, which ends the stream. The pieces
// joined in order are one valid raw Deflate stream. Each piece's bytes depend only on the
// level and the file's bytes, never on which thread ran it or in what order, so the output
// is the same for any number of threads.
//
// Both functions allocate their result and throw std::bad_alloc when memory runs out;
// DeflatePiece throws Error should zlib fail otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sfx::mksfx {

// Files above this many bytes are compressed in pieces; it bounds the memory of one job.
constexpr size_t PieceSize = size_t(1) << 20;

// The bytes of history a piece is primed with: Deflate's window.
constexpr size_t PieceHistory = size_t(32) << 10;

// The raw Deflate stream of `size` bytes at libdeflate level `level` (1 to 12), or nothing when
// it would not be smaller than the content. Reuses one compressor per thread and level.
std::optional<std::vector<uint8_t>> DeflateWhole(int level, const uint8_t* data, size_t size);

// One piece of a large file's stream at zlib level min(`level`, 9): `history` holds the
// `historySize` (at most PieceHistory) bytes before the piece, `last` says it ends the stream.
std::vector<uint8_t> DeflatePiece(int level, const uint8_t* history, size_t historySize,
                                  const uint8_t* data, size_t size, bool last);

}  // namespace sfx::mksfx
