// The entry driver of the decoder and its input, bit and output steps. The tables are built in
// decode_tables.cpp, the blocks decoded in inflate_blocks.cpp, with inflate_fast.cpp as the fast
// path of Huffman-coded blocks.
#include "inflate/SFXinflt.h"

#include <cstdlib>
#include <cstring>

#include "inflate/inflate_state.h"

namespace sfx {

uint8_t* InputBuffer = nullptr;
int32_t InputCount = 0;
uint16_t InputPos = 0;
int32_t InputDeciphered = 0;
BitState Bits = {0, 0, 0};
uint8_t* OutputWindow = nullptr;
uint32_t OutputPos = OutputChunkStart;
bool OutputStopped = false;

namespace {

// The input buffer and the output area, allocated by the first entry and kept for every later
// one: an installer of many small entries would otherwise map and unmap both, and fault their
// pages in again, once per entry. The history part of the output area must read as zeros at
// an entry's start, so that a back-reference reaching before the entry's first byte copies
// zeros, never an earlier entry's bytes: it is zeroed when allocated and again after any entry
// that flushed a chunk, the only step that writes below OutputChunkStart. The input buffer is
// only read where a refill has filled it.
uint8_t* KeptInput = nullptr;
uint8_t* KeptOutput = nullptr;
bool HistoryWritten = false;

void* AllocateOrDie(size_t size, bool zeroed) {
  void* block = zeroed ? std::calloc(size, 1) : std::malloc(size);
  if (!block) std::abort();
  return block;
}

}  // namespace

int32_t TakeInputByte() {
  if (InputPos >= InputCount) {
    const int32_t wanted = BytesRemaining < InputChunkSize ? BytesRemaining : InputChunkSize;
    InputCount = ReadEntryBytes(InputBuffer, wanted);
    InputDeciphered = EntryEncrypted() ? 0 : InputCount;
    InputPos = 0;
  }
  if (InputCount == 0) {
    BytesRemaining = 0;
    InputPos = 0;
    return -1;
  }
  DecipherInput(InputPos + 1);
  return InputBuffer[InputPos++];
}

int32_t NextCompressedByte() {
  if (BytesRemaining <= 0) return -1;
  int32_t r = TakeInputByte();
  --BytesRemaining;
  return r;
}

void EnsureBits(uint16_t n, BitState& state) {
  while (state.BitCount < n) {
    int32_t v = NextCompressedByte();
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

bool FlushOutputChunk(uint32_t& pos) {
  const bool accepted = WriteEntryOutput(OutputWindow + OutputChunkStart, OutputChunkSize);
  std::memmove(OutputWindow, OutputWindow + OutputChunkSize, pos - OutputChunkSize);
  HistoryWritten = true;
  pos -= OutputChunkSize;
  if (!accepted) OutputStopped = true;
  return accepted;
}

void InflateEntry() {
  InputPos = 0;
  InputCount = 0;
  InputDeciphered = 0;
  OutputPos = OutputChunkStart;
  OutputStopped = false;
  Bits = {0, 0, 0};
  if (!KeptInput) KeptInput = static_cast<uint8_t*>(AllocateOrDie(InputBlockSize, false));
  if (!KeptOutput) KeptOutput = static_cast<uint8_t*>(AllocateOrDie(OutputAreaSize, true));
  InputBuffer = KeptInput;
  OutputWindow = KeptOutput;
  if (HistoryWritten) std::memset(OutputWindow, 0, OutputChunkStart);
  HistoryWritten = false;
  BeginEntryOutput();

  while (!OutputStopped && DecodeBlock() != 1) {
  }
  if (!OutputStopped && OutputPos > OutputChunkStart) {
    WriteEntryOutput(OutputWindow + OutputChunkStart, static_cast<int32_t>(OutputPos - OutputChunkStart));
  }
  OutputPos = OutputChunkStart;
  InputBuffer = nullptr;
  OutputWindow = nullptr;
}

void ReleaseInflateBuffers() {
  ReleaseSpareTables();
  std::free(KeptInput);
  std::free(KeptOutput);
  KeptInput = nullptr;
  KeptOutput = nullptr;
  HistoryWritten = false;
}

}  // namespace sfx
