// The fast path of Huffman-coded blocks (inflate_fast.cpp explains its design). The exact path
// (DecodeHuffmanData in inflate_blocks.cpp) calls it wherever FastPathHolds; it decodes until
// the guard stops holding and hands back a state from which the exact path goes on as if it had
// decoded every symbol itself.
#pragma once

#include <cstdint>

#include "inflate/inflate_state.h"

namespace sfx {

// The one guard between the paths: the current input chunk holds at least FastInputMargin bytes
// not yet taken.
constexpr int32_t FastInputMargin = 8;
inline bool FastPathHolds(int32_t available) { return available >= FastInputMargin; }

// Whether the fast path runs its variants built with BMI2's instructions: where the build has
// them and the processor runs them. Read by every decode; tests turn it off to run the others.
extern bool InflateBmi2;

// Whether every block runs the variant that settles after each symbol, which is right for every
// block and the only one the Windows stub has; otherwise blocks whose reaches grow run the one
// that settles on leaving. Tests turn it on to run the settling variant on those blocks too.
extern bool InflateSettleEachSymbol;

// Derives the decoder's packed tables (s.Packed) from a block's decoding tables (kept from the
// last call when both are the decoder's fixed tables). Call once per block before
// DecodeHuffmanFast.
void PreparePackedTables(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable, int32_t literalBits,
                         int32_t distanceBits);

// Decodes symbols while FastPathHolds, starting from `state` and output position `pos`, with
// the input at InputPos. Deciphers the chunk on from InputDeciphered as it goes, with the
// entry's keys, and leaves InputDeciphered and the keys where it stopped deciphering. Results:
//   -1  the guard stopped holding: state, pos, InputPos and BytesRemaining are where the exact
//       path goes on from
//    0  the end-of-block code: state and pos are the block's end
//    1  an invalid code, or output refused (OutputStopped): the block ends; only InputPos and
//       BytesRemaining are meaningful
int32_t DecodeHuffmanFast(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable, uint32_t literalBits,
                          uint32_t distanceBits, BitState& state, uint32_t& pos);

}  // namespace sfx
