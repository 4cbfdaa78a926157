// The decoder's process-wide state and its steps, shared by the entry driver (SFXinflt.cpp), the
// block decoders (inflate_blocks.cpp) and the fast path (inflate_fast.cpp), and open to tests.
//
// Input: InputBuffer holds the current chunk of the entry's compressed bytes; InputCount bytes
// arrived with the last refill and InputPos is the next to hand out. A refill asks for
// min(BytesRemaining, 32,768) bytes (ReadEntryBytes) and happens only when the chunk is used up;
// once the entry's bytes are used up (or a refill delivers nothing) every further byte is the
// end marker -1, whose bits read as 1 (fill bits). The first InputDeciphered bytes of the chunk
// are deciphered, the rest still as the archive holds them: all of it for an entry that is not
// encrypted. Nothing reads a byte before it is deciphered (DecipherInput); the fast path
// deciphers a little ahead of its reading position, so that the work of the cipher, one long
// chain of steps per byte, overlaps the decoding.
//
// Bits: a BitState is a 32-bit buffer whose bit 0 is the next bit of the stream, the number of
// valid bits in it, and how many of those came from input bytes rather than fill (input bits
// always lie below fill bits). Bits is the saved state; the block decoders work on copies and
// store them back only at fixed points (after a block header, at the end of a stored block,
// after a dynamic block's code lengths, at an end-of-block code), so a block that fails leaves
// the saved state, and OutputPos, as the last such point left them.
//
// Output: OutputWindow is a linear area, not a ring. Positions 0..OutputChunkStart-1 hold the
// 32,768 bytes of history before the chunk being filled (zeros before the entry's first byte),
// and the chunk fills from OutputChunkStart up. OutputPos, the position of the next byte, lies
// in [OutputChunkStart, OutputChunkEnd) between steps. When it reaches OutputChunkEnd the chunk
// is written whole and the newest 32,768 bytes move down to become the history
// (FlushOutputChunk), so a back-reference's source is always OutputPos - distance, never wrapped.
// OutputSlack bytes past OutputChunkEnd let the fast path finish a symbol, and overrun a copy
// with whole-word stores, before it flushes.
#pragma once

#include <cstdint>

#include "inflate/SFXinflt.h"
#include "integrity/zipcrypto.h"

namespace sfx {

constexpr int32_t OutputWindowSize = 32768;  // the farthest a back-reference reaches
constexpr int32_t OutputChunkSize = 32768;   // bytes per write
constexpr uint32_t OutputChunkStart = OutputWindowSize;
constexpr uint32_t OutputChunkEnd = OutputChunkStart + OutputChunkSize;
constexpr uint32_t OutputSlack = 512;
constexpr uint32_t OutputAreaSize = OutputChunkEnd + OutputSlack;
constexpr int32_t InputChunkSize = 32768;
// The input block has two spare bytes past the part that is used.
constexpr int32_t InputBlockSize = InputChunkSize + 2;

struct BitState {
  uint32_t BitBuffer;
  uint16_t BitCount;
  uint16_t InputBits;  // valid bits that came from input bytes (the lowest ones)
};

extern uint8_t* InputBuffer;
extern int32_t InputCount;
extern uint16_t InputPos;
extern int32_t InputDeciphered;
extern BitState Bits;
extern uint8_t* OutputWindow;
extern uint32_t OutputPos;
// Set when a write was refused because the entry passed its declared size: nothing more is
// decoded for the entry.
extern bool OutputStopped;
// The fixed tables, their root bits and release chains: built by the first fixed block of the
// process and kept, unchanged, for every later fixed block of every entry.
extern DecodeEntry* FixedLiteralTable;
extern DecodeEntry* FixedDistanceTable;
extern int32_t FixedLiteralBits;
extern int32_t FixedDistanceBits;
extern DecodeEntry* FixedLiteralChain;
extern DecodeEntry* FixedDistanceChain;

// The fast paths of the Huffman and stored block decoders run only where they cannot differ
// from the exact paths in any effect; tests turn them off to compare both.
extern bool InflateFastPath;

// Deciphers the chunk up to `end` (at most InputCount) with ZipKeys, when it is not yet.
inline void DecipherInput(int32_t end) {
  if (end > InputDeciphered) {
    DecryptBuffer(InputBuffer + InputDeciphered, end - InputDeciphered);
    InputDeciphered = end;
  }
}

// The next byte of InputBuffer, refilling it first when it is used up; -1 when a refill
// delivered nothing (BytesRemaining is then forced to 0).
int32_t TakeInputByte();

// The next compressed byte of the entry, or -1 once BytesRemaining is 0 or less (each call
// counts BytesRemaining down, so a file that ends early leaves it at -1).
int32_t NextCompressedByte();

// Loads whole bytes until `state` holds at least n (0..16) valid bits.
void EnsureBits(uint16_t n, BitState& state);

// Drops the n (0..16) lowest valid bits.
void ConsumeBits(uint16_t n, BitState& state);

// Needs `pos` at or past OutputChunkEnd (by less than OutputSlack). Writes the chunk
// [OutputChunkStart, OutputChunkEnd), moves [OutputChunkSize, pos) down to 0 and takes
// OutputChunkSize off `pos`. False when the write was refused (OutputStopped is then set).
bool FlushOutputChunk(uint32_t& pos);

// One block: reads its header from Bits and runs its decoder; returns the last-block flag.
int32_t DecodeBlock();
void CopyStoredBlock();
void DecodeFixedBlock();
void DecodeDynamicBlock();

// Decodes literal/length and distance symbols until the end-of-block code (result 0) or until
// the block cannot go on (result 1: an invalid code, no input bit left, a length without a
// distance code, output refused). `distanceTable` may be null.
int32_t DecodeHuffmanData(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          int32_t literalBits, int32_t distanceBits);

}  // namespace sfx
