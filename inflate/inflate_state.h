// The decoder's state and its steps, shared by the entry driver (SFXinflt.cpp), the block
// decoders (inflate_blocks.cpp) and the fast path (inflate_fast.cpp), and open to tests.
//
// Everything one decode changes lives in its InflateState (the decoder) and the EntryState it
// decodes (entry_io.h): two decodes with states of their own, on two threads, share nothing but
// the read-only CRC table and the constant tables of the format. MainInflate is the installer's
// decoder; InflateEntry() runs it on MainEntry.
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

// The fast path's tables of a block (inflate_fast.cpp describes their entries).
using PackedEntry = uint64_t;
constexpr uint32_t PackedLiteralBits = 10;
constexpr uint32_t PackedDistanceBits = 8;
struct PackedTables {
  PackedEntry Literal[1u << PackedLiteralBits];
  PackedEntry Distance[1u << PackedDistanceBits];
  // They hold the fixed code, which is the same for every fixed block of every entry.
  bool HoldsFixedCode;
  // Every symbol's first lookup reaches at least as far past the stream as the symbol before it
  // looked (PreparePackedTables).
  bool ReachesGrow;
};

struct InflateState {
  EntryState* Entry;  // the entry being decoded
  uint8_t* InputBuffer;
  int32_t InputCount;
  uint16_t InputPos;
  int32_t InputDeciphered;
  BitState Bits;
  uint8_t* OutputWindow;
  uint32_t OutputPos;
  // Set when a write was refused because the entry passed its declared size: nothing more is
  // decoded for the entry.
  bool OutputStopped;
  // The input block and the output area, allocated by the decoder's first entry and kept for
  // every later one, and whether the history part of the area was written since it was zeroed
  // (SFXinflt.cpp).
  uint8_t* KeptInput;
  uint8_t* KeptOutput;
  bool HistoryWritten;
  // The fixed tables, their root bits and release chains: built by the decoder's first fixed
  // block and kept, unchanged, for every later fixed block of every entry it decodes.
  DecodeEntry* FixedLiteralTable;
  DecodeEntry* FixedDistanceTable;
  int32_t FixedLiteralBits;
  int32_t FixedDistanceBits;
  DecodeEntry* FixedLiteralChain;
  DecodeEntry* FixedDistanceChain;
  TablePool Tables;
  PackedTables Packed;
};

// The installer's decoder. A decoder that starts zero-initialised is ready for its first entry.
extern InflateState MainInflate;

// The fast paths of the Huffman and stored block decoders run only where they cannot differ
// from the exact paths in any effect; tests turn them off to compare both. Read by every
// decode, written only between decodes.
extern bool InflateFastPath;

// Deciphers the chunk up to `end` (at most InputCount) with the entry's keys, when it is not
// yet.
inline void DecipherInput(InflateState& s, int32_t end) {
  if (end > s.InputDeciphered) {
    DecryptBuffer(*s.Entry->Keys, s.InputBuffer + s.InputDeciphered, end - s.InputDeciphered);
    s.InputDeciphered = end;
  }
}

// The next byte of InputBuffer, refilling it first when it is used up; -1 when a refill
// delivered nothing (BytesRemaining is then forced to 0).
int32_t TakeInputByte(InflateState& s);

// The next compressed byte of the entry, or -1 once BytesRemaining is 0 or less (each call
// counts BytesRemaining down, so a file that ends early leaves it at -1).
int32_t NextCompressedByte(InflateState& s);

// Loads whole bytes until `state` holds at least n (0..16) valid bits.
void EnsureBits(InflateState& s, uint16_t n, BitState& state);

// Drops the n (0..16) lowest valid bits.
void ConsumeBits(uint16_t n, BitState& state);

// Needs `pos` at or past OutputChunkEnd (by less than OutputSlack). Writes the chunk
// [OutputChunkStart, OutputChunkEnd), moves [OutputChunkSize, pos) down to 0 and takes
// OutputChunkSize off `pos`. False when the write was refused (OutputStopped is then set).
bool FlushOutputChunk(InflateState& s, uint32_t& pos);

// One block: reads its header from Bits and runs its decoder; returns the last-block flag.
int32_t DecodeBlock(InflateState& s);
void CopyStoredBlock(InflateState& s);
void DecodeFixedBlock(InflateState& s);
void DecodeDynamicBlock(InflateState& s);

// Decodes literal/length and distance symbols until the end-of-block code (result 0) or until
// the block cannot go on (result 1: an invalid code, no input bit left, a length without a
// distance code, output refused). `distanceTable` may be null.
int32_t DecodeHuffmanData(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          int32_t literalBits, int32_t distanceBits);

}  // namespace sfx
