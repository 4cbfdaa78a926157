// The decoder's process-wide state and its steps, for the decoder itself and its tests.
//
// Input: InputBuffer holds the current chunk of the entry's compressed bytes, already
// deciphered; InputCount bytes arrived with the last refill and InputPos is the next to hand
// out. A refill asks ReadFile for min(BytesRemaining, 32,768) bytes and happens only when the
// chunk is used up; once the entry's bytes are used up (or a refill delivers nothing) every
// further byte is the end marker -1, whose bits read as 1 (fill bits).
//
// Bits: a BitState is a 32-bit buffer whose bit 0 is the next bit of the stream, the number of
// valid bits in it, and how many of those came from input bytes rather than fill (input bits
// always lie below fill bits). Bits is the saved state; the block decoders work on copies and
// store them back only at fixed points (after a block header, at the end of a stored block,
// after a dynamic block's code lengths, at an end-of-block code), so a block that fails leaves
// the saved state, and OutputPos, as the last such point left them.
//
// Output: OutputWindow is the 32,768-byte history; OutputPos (below 32,768 between steps) is
// where the next byte goes. A producer that fills the window flushes all of it at once.
#pragma once

#include <cstdint>

#include "inflate/SFXinflt.h"

namespace sfx {

constexpr int32_t OutputWindowSize = 32768;
constexpr int32_t InputChunkSize = 32768;
// Both blocks have two spare bytes past the part that is used.
constexpr int32_t InflateBlockSize = 32770;

struct BitState {
  uint32_t BitBuffer;
  uint16_t BitCount;
  uint16_t InputBits;  // valid bits that came from input bytes (the lowest ones)
};

extern uint8_t* InputBuffer;
extern int32_t InputCount;
extern uint16_t InputPos;
extern BitState Bits;
extern uint8_t* OutputWindow;
extern uint16_t OutputPos;
extern DecodeEntry* FixedLiteralTable;
extern DecodeEntry* FixedDistanceTable;
// The fixed tables and their release chains: built by the first fixed block of the process and
// kept, unchanged, for every later fixed block of every entry.
extern DecodeEntry* FixedLiteralChain;
extern DecodeEntry* FixedDistanceChain;

// The fast paths of the Huffman and stored block decoders run only where they cannot differ
// from the exact paths in any effect; tests turn them off to compare both.
extern bool InflateFastPath;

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

// Writes OutputWindow[0..count-1] to OutputHandle and folds the bytes written into RunningCrc.
void FlushWindow(int32_t count);

// One block: reads its header from Bits and runs its decoder; returns the last-block flag.
int32_t DecodeBlock();
void CopyStoredBlock();
void DecodeFixedBlock();
void DecodeDynamicBlock();

// Decodes literal/length and distance symbols until the end-of-block code (result 0) or until
// the block cannot go on (result 1: an invalid code, no input bit left, a length without a
// distance code). `distanceTable` may be null.
int32_t DecodeHuffmanData(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          int32_t literalBits, int32_t distanceBits);

}  // namespace sfx
