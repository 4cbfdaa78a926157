#include "inflate/SFXinflt.h"

#include <cstdlib>
#include <cstring>

#include "inflate/inflate_state.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "platform/platform.h"

namespace sfx {

uint8_t* InputBuffer = nullptr;
int32_t InputCount = 0;
uint16_t InputPos = 0;
BitState Bits = {0, 0, 0};
uint8_t* OutputWindow = nullptr;
uint16_t OutputPos = 0;
DecodeEntry* FixedLiteralTable = nullptr;
DecodeEntry* FixedDistanceTable = nullptr;

namespace {

constexpr int MaxCodeLength = 15;

// Release chains of the fixed tables, kept for the entry's later fixed blocks.
DecodeEntry* FixedLiteralChain = nullptr;
DecodeEntry* FixedDistanceChain = nullptr;

void* AllocateOrDie(size_t size) {
  void* block = std::malloc(size);
  if (!block) std::abort();
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Input, bits and window

int32_t TakeInputByte() {
  if (InputPos >= InputCount) {
    int32_t wanted = BytesRemaining < InputChunkSize ? BytesRemaining : InputChunkSize;
    uint32_t got = 0;
    ReadFile(ArchiveHandle, InputBuffer, static_cast<uint32_t>(wanted), &got, nullptr);
    InputCount = static_cast<int32_t>(got);
    if (LocalHeader.Flags & FlagEncrypted) DecryptBuffer(InputBuffer, InputCount);
    InputPos = 0;
  }
  if (InputCount == 0) {
    BytesRemaining = 0;
    InputPos = 0;
    return -1;
  }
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

void FlushWindow(int32_t count) {
  uint32_t written = 0;
  WriteFile(OutputHandle, OutputWindow, static_cast<uint32_t>(count), &written, nullptr);
  // Only what reached the file counts, so a failed or short write shows as a CRC mismatch.
  UpdateCrc(OutputWindow, static_cast<int32_t>(written), &RunningCrc);
}

// ---------------------------------------------------------------------------------------------
// Decoding tables

int32_t BuildDecodingTable(const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                           const uint16_t* baseList, const uint8_t* extraList,
                           uint16_t listLength, DecodeEntry** root, DecodeEntry** tableChain,
                           int32_t* lookupBits) {
  const int32_t endOfBlockLength = count > 256 ? lengths[256] : 16;

  int32_t codes[MaxCodeLength + 1] = {};
  for (int32_t i = 0; i < count; ++i) ++codes[lengths[i]];
  if (codes[0] == count) {
    *root = nullptr;
    *lookupBits = 0;
    return 0;
  }

  int32_t minLength = 1;
  while (codes[minLength] == 0) ++minLength;
  int32_t maxLength = MaxCodeLength;
  while (codes[maxLength] == 0) --maxLength;
  if (*lookupBits < minLength) *lookupBits = minLength;
  if (*lookupBits > maxLength) *lookupBits = maxLength;

  // Unused patterns become dummy codes of the longest length.
  int32_t spare = 1 << minLength;
  for (int32_t length = minLength; length < maxLength; ++length) {
    spare -= codes[length];
    if (spare < 0) return 2;
    spare <<= 1;
  }
  spare -= codes[maxLength];
  if (spare < 0) return 2;
  codes[maxLength] += spare;

  // Symbols sorted by code length, then by symbol: the canonical code order.
  int32_t offsets[MaxCodeLength + 2] = {};
  for (int32_t length = 1; length < maxLength; ++length) offsets[length + 1] = offsets[length] + codes[length];
  uint16_t sorted[320];
  int32_t codedCount = 0;
  for (int32_t symbol = 0; symbol < count; ++symbol) {
    if (lengths[symbol] != 0) {
      sorted[offsets[lengths[symbol]]++] = static_cast<uint16_t>(symbol);
      ++codedCount;
    }
  }

  DecodeEntry* const oldChain = *tableChain;
  DecodeEntry* newRoot = nullptr;
  // Per level (index level + 1, so that level -1 has table bits 0): the table, its bits and the
  // code pattern that led to it.
  DecodeEntry* levelTable[MaxCodeLength + 2] = {};
  int32_t levelBits[MaxCodeLength + 2] = {};
  uint32_t levelPattern[MaxCodeLength + 2] = {};
  int32_t level = -1;
  int32_t covered = 0;
  uint32_t code = 0;  // the current code, bit-reversed: its first bit in bit 0
  int32_t nextSorted = 0;
  DecodeEntry entry = {0, 0, 0, nullptr};

  for (int32_t k = minLength; k <= maxLength; ++k) {
    for (int32_t a = codes[k] - 1; a >= 0; --a) {
      // Open tables until the current one reaches k bits.
      while (k > covered + levelBits[level + 1]) {
        covered += levelBits[level + 1];
        ++level;
        int32_t limit = maxLength - covered < *lookupBits ? maxLength - covered : *lookupBits;
        int32_t j = k - covered;
        int32_t f = 1 << j;
        if (f > a + 1) {
          // Grow the table while the codes of the following lengths fill its patterns.
          f -= a + 1;
          ++j;
          int32_t length = k;
          while (j < limit) {
            ++length;
            f <<= 1;
            if (f <= codes[length]) break;
            f -= codes[length];
            ++j;
          }
        }
        // No table that starts below the end-of-block code's length ends past it.
        if (covered + j > endOfBlockLength && covered < endOfBlockLength) j = endOfBlockLength - covered;

        DecodeEntry* block = static_cast<DecodeEntry*>(std::malloc(((size_t{1} << j) + 1) * sizeof(DecodeEntry)));
        if (!block) {
          DecodeEntry* head = *tableChain;
          while (head != oldChain) {
            DecodeEntry* next = head[-1].Link;
            std::free(head - 1);
            head = next;
          }
          *tableChain = oldChain;
          return 3;
        }
        block[0].Link = *tableChain;
        DecodeEntry* table = block + 1;
        *tableChain = table;
        levelBits[level + 1] = j;
        levelTable[level + 1] = table;
        if (!newRoot) newRoot = table;
        if (level > 0) {
          levelPattern[level + 1] = code;
          const int32_t upperBits = levelBits[level];
          DecodeEntry link = {static_cast<uint8_t>(16 + j), static_cast<uint8_t>(upperBits), 0, table};
          levelTable[level][(code & ((1u << covered) - 1)) >> (covered - upperBits)] = link;
        }
      }

      entry.Bits = static_cast<uint8_t>(k - covered);
      if (nextSorted >= codedCount) {
        entry.Op = OpInvalid;
      } else {
        const uint16_t symbol = sorted[nextSorted++];
        if (symbol < simpleCount) {
          entry.Op = symbol < 256 ? OpLiteral : OpEndOfBlock;
          entry.Value = symbol;
        } else if (symbol - simpleCount < listLength) {
          entry.Op = extraList[symbol - simpleCount];
          entry.Value = baseList[symbol - simpleCount];
        } else {
          entry.Op = OpInvalid;
        }
      }

      DecodeEntry* table = levelTable[level + 1];
      const uint32_t size = 1u << levelBits[level + 1];
      for (uint32_t i = code >> covered; i < size; i += 1u << (k - covered)) table[i] = entry;

      // The canonical successor of a k-bit code, in bit-reversed form.
      uint32_t m = 1u << (k - 1);
      while (code & m) {
        code ^= m;
        m >>= 1;
      }
      code ^= m;

      // Back up over the tables that are full.
      while ((code & ((1u << covered) - 1)) != levelPattern[level + 1]) {
        --level;
        covered -= levelBits[level + 1];
      }
    }
  }

  *root = newRoot;
  *lookupBits = levelBits[0 + 1];
  return (spare != 0 && maxLength != 1) ? 1 : 0;
}

void ReleaseTableChain(DecodeEntry* head) {
  while (head) {
    DecodeEntry* next = head[-1].Link;
    std::free(head - 1);
    head = next;
  }
}

// ---------------------------------------------------------------------------------------------
// Blocks

namespace {

uint32_t ReadField(uint16_t n, BitState& state) {
  EnsureBits(n, state);
  uint32_t value = state.BitBuffer & BitMask[n];
  ConsumeBits(n, state);
  return value;
}

// One symbol through a table set; null for an invalid code.
const DecodeEntry* DecodeSymbol(const DecodeEntry* table, int32_t lookupBits, BitState& state) {
  EnsureBits(static_cast<uint16_t>(lookupBits), state);
  const DecodeEntry* e = &table[state.BitBuffer & BitMask[lookupBits]];
  while (e->Op > OpLiteral) {
    if (e->Op == OpInvalid) return nullptr;
    ConsumeBits(e->Bits, state);
    const uint16_t x = static_cast<uint16_t>(e->Op - 16);
    EnsureBits(x, state);
    e = &e->Link[state.BitBuffer & BitMask[x]];
  }
  ConsumeBits(e->Bits, state);
  return e;
}

// Stores one byte at the window position; a full window is flushed at once.
inline void PutByte(uint8_t byte, uint32_t& pos) {
  OutputWindow[pos++] = byte;
  if (pos == static_cast<uint32_t>(OutputWindowSize)) {
    FlushWindow(OutputWindowSize);
    pos = 0;
  }
}

}  // namespace

int32_t DecodeHuffmanData(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          int32_t literalBits, int32_t distanceBits) {
  BitState state = Bits;
  uint32_t pos = OutputPos;
  for (;;) {
    if (BytesRemaining <= 0 && state.InputBits == 0) return 1;
    const DecodeEntry* e = DecodeSymbol(literalTable, literalBits, state);
    if (!e) return 1;
    if (e->Op == OpLiteral) {
      PutByte(static_cast<uint8_t>(e->Value), pos);
      continue;
    }
    if (e->Op == OpEndOfBlock) {
      Bits = state;
      OutputPos = static_cast<uint16_t>(pos);
      return 0;
    }
    uint32_t length = e->Value + ReadField(e->Op, state);
    if (!distanceTable) return 1;
    e = DecodeSymbol(distanceTable, distanceBits, state);
    if (!e) return 1;
    const uint32_t distance = e->Value + ReadField(e->Op, state);
    uint32_t source = (pos - distance) & (OutputWindowSize - 1);
    while (length > 0) {
      uint32_t run = OutputWindowSize - (pos > source ? pos : source);
      if (run > length) run = length;
      length -= run;
      if (source + run <= pos) {
        std::memcpy(OutputWindow + pos, OutputWindow + source, run);
        pos += run;
        source += run;
      } else {
        // Overlapping: byte by byte, so the bytes just written repeat.
        for (uint32_t i = 0; i < run; ++i) OutputWindow[pos++] = OutputWindow[source++];
      }
      if (pos == static_cast<uint32_t>(OutputWindowSize)) {
        FlushWindow(OutputWindowSize);
        pos = 0;
      }
      source &= OutputWindowSize - 1;
    }
  }
}

void CopyStoredBlock() {
  BitState state = Bits;
  uint32_t pos = OutputPos;
  ConsumeBits(state.BitCount % 8, state);
  const uint32_t length = ReadField(16, state);
  ReadField(16, state);  // NLEN: the copy takes LEN whatever it says
  for (uint32_t i = 0; i < length; ++i) {
    EnsureBits(8, state);
    PutByte(static_cast<uint8_t>(state.BitBuffer), pos);
    ConsumeBits(8, state);
  }
  Bits = state;
  OutputPos = static_cast<uint16_t>(pos);
}

void DecodeFixedBlock() {
  if (!FixedLiteralTable) {
    uint16_t lengths[288];
    for (int32_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    int32_t literalBits = 7;
    int32_t distanceBits = 5;
    DecodeEntry* literalRoot = nullptr;
    DecodeEntry* distanceRoot = nullptr;
    const int32_t literalResult = BuildDecodingTable(lengths, 288, 257, LengthBase.v, LengthExtraBits.v, 31,
                                                     &literalRoot, &FixedLiteralChain, &literalBits);
    for (int32_t i = 0; i < 30; ++i) lengths[i] = 5;
    const int32_t distanceResult =
        literalResult != 0 ? 3
                           : BuildDecodingTable(lengths, 30, 0, DistanceBase.v, DistanceExtraBits.v, 30,
                                                &distanceRoot, &FixedDistanceChain, &distanceBits);
    if (literalResult != 0 || distanceResult > 1) {
      ReleaseTableChain(FixedLiteralChain);
      ReleaseTableChain(FixedDistanceChain);
      FixedLiteralChain = FixedDistanceChain = nullptr;
      return;
    }
    FixedLiteralTable = literalRoot;
    FixedDistanceTable = distanceRoot;
  }
  DecodeHuffmanData(FixedLiteralTable, FixedDistanceTable, 7, 5);
}

void DecodeDynamicBlock() {
  BitState state = Bits;
  const int32_t literalCount = static_cast<int32_t>(ReadField(5, state)) + 257;
  const int32_t distanceCount = static_cast<int32_t>(ReadField(5, state)) + 1;
  const int32_t lengthCodeCount = static_cast<int32_t>(ReadField(4, state)) + 4;

  uint16_t codeLengths[321];
  for (int32_t j = 0; j < 19; ++j) {
    codeLengths[CodeLengthOrder[j]] = j < lengthCodeCount ? static_cast<uint16_t>(ReadField(3, state)) : 0;
  }
  DecodeEntry* lengthRoot = nullptr;
  DecodeEntry* lengthChain = nullptr;
  int32_t lengthBits = 7;
  if (BuildDecodingTable(codeLengths, 19, 19, nullptr, nullptr, 0, &lengthRoot, &lengthChain, &lengthBits) != 0 ||
      !lengthRoot) {
    ReleaseTableChain(lengthChain);
    return;
  }

  // Code-length codes are at most 7 bits long, so the root table holds every one of them.
  const int32_t total = literalCount + distanceCount;
  int32_t position = 0;
  uint16_t previous = 0;
  while (position < total) {
    EnsureBits(static_cast<uint16_t>(lengthBits), state);
    const DecodeEntry& e = lengthRoot[state.BitBuffer & BitMask[lengthBits]];
    ConsumeBits(e.Bits, state);
    const uint16_t symbol = e.Value;
    if (symbol < 16) {
      codeLengths[position++] = symbol;
      previous = symbol;
      continue;
    }
    uint16_t repeated = previous;
    uint32_t repeat;
    if (symbol == 16) {
      repeat = 3 + ReadField(2, state);
    } else if (symbol == 17) {
      repeat = 3 + ReadField(3, state);
      repeated = 0;
    } else {
      repeat = 11 + ReadField(7, state);
      repeated = 0;
    }
    if (position + static_cast<int32_t>(repeat) > total) {
      ReleaseTableChain(lengthChain);
      return;
    }
    for (uint32_t i = 0; i < repeat; ++i) codeLengths[position++] = repeated;
    previous = repeated;
  }
  ReleaseTableChain(lengthChain);
  Bits = state;

  DecodeEntry* literalRoot = nullptr;
  DecodeEntry* literalChain = nullptr;
  int32_t literalBits = 9;
  if (BuildDecodingTable(codeLengths, static_cast<uint16_t>(literalCount), 257, LengthBase.v,
                         LengthExtraBits.v, 31, &literalRoot, &literalChain, &literalBits) != 0 ||
      !literalRoot) {
    ReleaseTableChain(literalChain);
    return;
  }
  DecodeEntry* distanceRoot = nullptr;
  DecodeEntry* distanceChain = nullptr;
  int32_t distanceBits = 6;
  if (BuildDecodingTable(codeLengths + literalCount, static_cast<uint16_t>(distanceCount), 0, DistanceBase.v,
                         DistanceExtraBits.v, 30, &distanceRoot, &distanceChain, &distanceBits) > 1) {
    ReleaseTableChain(literalChain);
    ReleaseTableChain(distanceChain);
    return;
  }
  DecodeHuffmanData(literalRoot, distanceRoot, literalBits, distanceBits);
  ReleaseTableChain(literalChain);
  ReleaseTableChain(distanceChain);
}

int32_t DecodeBlock() {
  BitState state = Bits;
  const int32_t last = static_cast<int32_t>(ReadField(1, state));
  const uint32_t type = ReadField(2, state);
  Bits = state;
  if (type == 0) {
    CopyStoredBlock();
  } else if (type == 1) {
    DecodeFixedBlock();
  } else if (type == 2) {
    DecodeDynamicBlock();
  }
  return last;
}

void InflateEntry() {
  InputPos = 0;
  InputCount = 0;
  OutputPos = 0;
  Bits = {0, 0, 0};
  InputBuffer = static_cast<uint8_t*>(AllocateOrDie(InflateBlockSize));
  OutputWindow = static_cast<uint8_t*>(AllocateOrDie(InflateBlockSize));
  FixedLiteralTable = FixedDistanceTable = nullptr;
  FixedLiteralChain = FixedDistanceChain = nullptr;

  while (DecodeBlock() != 1) {
  }
  if (OutputPos > 0) {
    FlushWindow(OutputPos);
    OutputPos = 0;
  }

  ReleaseTableChain(FixedLiteralChain);
  ReleaseTableChain(FixedDistanceChain);
  FixedLiteralChain = FixedDistanceChain = nullptr;
  FixedLiteralTable = FixedDistanceTable = nullptr;
  std::free(InputBuffer);
  std::free(OutputWindow);
  InputBuffer = nullptr;
  OutputWindow = nullptr;
}

}  // namespace sfx
