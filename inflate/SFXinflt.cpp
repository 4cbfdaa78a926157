// The entry driver of the decoder and its input, bit and output steps. The tables are built in
// decode_tables.cpp, the blocks decoded in inflate_blocks.cpp, with inflate_fast.cpp as the fast
// path of Huffman-coded blocks.
#include "inflate/SFXinflt.h"

#include <cstdlib>
#include <cstring>

#include "inflate/inflate_state.h"

namespace sfx {

InflateState MainInflate = {};

namespace {

// The input buffer and the output area are allocated by a decoder's first entry and kept for
// every later one: an installer of many small entries would otherwise map and unmap both, and
// fault their pages in again, once per entry. The history part of the output area must read as
// zeros at an entry's start, so that a back-reference reaching before the entry's first byte
// copies zeros, never an earlier entry's bytes: it is zeroed when allocated and again after any
// entry that flushed a chunk, the only step that writes below OutputChunkStart. The input buffer
// is only read where a refill has filled it.
void* AllocateOrDie(size_t size, bool zeroed) {
  void* block = zeroed ? std::calloc(size, 1) : std::malloc(size);
  if (!block) std::abort();
  return block;
}

}  // namespace

int32_t TakeInputByte(InflateState& s) {
  EntryState& entry = *s.Entry;
  if (s.InputPos >= s.InputCount) {
    const int32_t wanted = entry.BytesRemaining < InputChunkSize ? entry.BytesRemaining : InputChunkSize;
    s.InputCount = ReadEntryBytes(entry, s.InputBuffer, wanted);
    s.InputDeciphered = EntryEncrypted(entry) ? 0 : s.InputCount;
    s.InputPos = 0;
  }
  if (s.InputCount == 0) {
    entry.BytesRemaining = 0;
    s.InputPos = 0;
    return -1;
  }
  DecipherInput(s, s.InputPos + 1);
  return s.InputBuffer[s.InputPos++];
}

int32_t NextCompressedByte(InflateState& s) {
  if (s.Entry->BytesRemaining <= 0) return -1;
  int32_t r = TakeInputByte(s);
  --s.Entry->BytesRemaining;
  return r;
}

void EnsureBits(InflateState& s, uint16_t n, BitState& state) {
  while (state.BitCount < n) {
    int32_t v = NextCompressedByte(s);
    // The end marker sets every bit from BitCount up: its eight new valid bits are ones.
    state.BitBuffer |= static_cast<uint32_t>(v) << state.BitCount;
    state.BitCount = static_cast<uint16_t>(state.BitCount + 8);
    if (v >= 0) state.InputBits = static_cast<uint16_t>(state.InputBits + 8);
  }
}

void ConsumeBits(uint16_t n, BitState& state) {
  state.BitBuffer >>= n;
  state.BitCount = static_cast<uint16_t>(state.BitCount - n);
  state.InputBits = static_cast<uint16_t>(state.InputBits > n ? state.InputBits - n : 0);
}

bool FlushOutputChunk(InflateState& s, uint32_t& pos) {
  const bool accepted = WriteEntryOutput(*s.Entry, s.OutputWindow + OutputChunkStart, OutputChunkSize);
  std::memmove(s.OutputWindow, s.OutputWindow + OutputChunkSize, pos - OutputChunkSize);
  s.HistoryWritten = true;
  pos -= OutputChunkSize;
  if (!accepted) s.OutputStopped = true;
  return accepted;
}

void InflateEntry(InflateState& s, EntryState& entry) {
  s.Entry = &entry;
  s.InputPos = 0;
  s.InputCount = 0;
  s.InputDeciphered = 0;
  s.OutputPos = OutputChunkStart;
  s.OutputStopped = false;
  s.Bits = {0, 0, 0};
  if (!s.KeptInput) s.KeptInput = static_cast<uint8_t*>(AllocateOrDie(InputBlockSize, false));
  if (!s.KeptOutput) s.KeptOutput = static_cast<uint8_t*>(AllocateOrDie(OutputAreaSize, true));
  s.InputBuffer = s.KeptInput;
  s.OutputWindow = s.KeptOutput;
  if (s.HistoryWritten) std::memset(s.OutputWindow, 0, OutputChunkStart);
  s.HistoryWritten = false;
  BeginEntryOutput(entry);

  while (!s.OutputStopped && DecodeBlock(s) != 1) {
  }
  if (!s.OutputStopped && s.OutputPos > OutputChunkStart) {
    WriteEntryOutput(entry, s.OutputWindow + OutputChunkStart, static_cast<int32_t>(s.OutputPos - OutputChunkStart));
  }
  s.OutputPos = OutputChunkStart;
  s.Entry = nullptr;
}

void ReleaseInflateBuffers(InflateState& s) {
  ReleaseTableChain(s.Tables, s.FixedLiteralChain);
  ReleaseTableChain(s.Tables, s.FixedDistanceChain);
  s.FixedLiteralChain = s.FixedDistanceChain = nullptr;
  s.FixedLiteralTable = s.FixedDistanceTable = nullptr;
  s.Packed.HoldsFixedCode = false;
  ReleaseSpareTables(s.Tables);
  std::free(s.KeptInput);
  std::free(s.KeptOutput);
  s.KeptInput = nullptr;
  s.KeptOutput = nullptr;
  s.HistoryWritten = false;
}

void InflateEntry() { InflateEntry(MainInflate, MainEntry); }

void ReleaseInflateBuffers() { ReleaseInflateBuffers(MainInflate); }

}  // namespace sfx
