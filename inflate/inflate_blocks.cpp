// The block decoders: block header, stored block, fixed and dynamic Huffman blocks, and the
// exact path of Huffman-coded data, symbol by symbol through EnsureBits and ConsumeBits. The
// fast path (inflate_fast.h) takes over wherever its guard holds.
#include <cstring>

#include "inflate/inflate_fast.h"
#include "inflate/inflate_state.h"

namespace sfx {

bool InflateFastPath = true;

namespace {

uint32_t ReadField(InflateState& s, uint16_t n, BitState& state) {
  EnsureBits(s, n, state);
  uint32_t value = state.BitBuffer & BitMask[n];
  ConsumeBits(n, state);
  return value;
}

// One symbol through a table set; null for an invalid code.
const DecodeEntry* DecodeSymbol(InflateState& s, const DecodeEntry* table, int32_t lookupBits, BitState& state) {
  EnsureBits(s, static_cast<uint16_t>(lookupBits), state);
  const DecodeEntry* e = &table[state.BitBuffer & BitMask[lookupBits]];
  while (e->Op > OpLiteral) {
    if (e->Op == OpInvalid) return nullptr;
    ConsumeBits(e->Bits, state);
    const uint16_t x = static_cast<uint16_t>(e->Op - 16);
    EnsureBits(s, x, state);
    e = &e->Link[state.BitBuffer & BitMask[x]];
  }
  ConsumeBits(e->Bits, state);
  return e;
}

// Stores one byte at the output position; a full chunk is written at once. False when the write
// was refused.
inline bool PutByte(InflateState& s, uint8_t byte, uint32_t& pos) {
  s.OutputWindow[pos++] = byte;
  return pos != OutputChunkEnd || FlushOutputChunk(s, pos);
}

}  // namespace

int32_t DecodeHuffmanData(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          int32_t literalBits, int32_t distanceBits) {
  BitState state = s.Bits;
  uint32_t pos = s.OutputPos;
  const bool fastPossible = InflateFastPath && distanceTable;
  bool packed = false;
  for (;;) {
    if (fastPossible && FastPathHolds(s.InputCount - s.InputPos)) {
      if (!packed) {
        PreparePackedTables(s, literalTable, distanceTable, literalBits, distanceBits);
        packed = true;
      }
      const int32_t result = DecodeHuffmanFast(s, literalTable, distanceTable, static_cast<uint32_t>(literalBits),
                                               static_cast<uint32_t>(distanceBits), state, pos);
      if (result == 0) {
        s.Bits = state;
        s.OutputPos = pos;
        return 0;
      }
      if (result == 1) return 1;
    }

    // The exact path: one symbol.
    if (s.Entry->BytesRemaining <= 0 && state.InputBits == 0) return 1;
    const DecodeEntry* e = DecodeSymbol(s, literalTable, literalBits, state);
    if (!e) return 1;
    if (e->Op == OpLiteral) {
      if (!PutByte(s, static_cast<uint8_t>(e->Value), pos)) return 1;
      continue;
    }
    if (e->Op == OpEndOfBlock) {
      s.Bits = state;
      s.OutputPos = pos;
      return 0;
    }
    uint32_t length = e->Value + ReadField(s, e->Op, state);
    if (!distanceTable) return 1;
    e = DecodeSymbol(s, distanceTable, distanceBits, state);
    if (!e) return 1;
    const uint32_t distance = e->Value + ReadField(s, e->Op, state);
    // The history below OutputChunkStart covers every distance; byte by byte, so that an
    // overlapping copy repeats the bytes it has just written.
    for (; length > 0; --length) {
      if (!PutByte(s, s.OutputWindow[pos - distance], pos)) return 1;
    }
  }
}

void CopyStoredBlock(InflateState& s) {
  BitState state = s.Bits;
  uint32_t pos = s.OutputPos;
  ConsumeBits(state.BitCount % 8, state);
  const uint32_t length = ReadField(s, 16, state);
  ReadField(s, 16, state);  // NLEN: the copy takes LEN whatever it says
  uint32_t left = length;
  while (left > 0) {
    const int32_t available = s.InputCount - s.InputPos;
    if (InflateFastPath && state.BitCount == 0 && available > 0) {
      // Nothing is held in the bit state and the chunk has bytes: they are the block's next
      // bytes, taken as the exact path would take them, without a refill.
      uint32_t n = static_cast<uint32_t>(available);
      if (n > left) n = left;
      if (n > OutputChunkEnd - pos) n = OutputChunkEnd - pos;
      DecipherInput(s, s.InputPos + static_cast<int32_t>(n));
      std::memcpy(s.OutputWindow + pos, s.InputBuffer + s.InputPos, n);
      s.InputPos = static_cast<uint16_t>(s.InputPos + n);
      s.Entry->BytesRemaining -= static_cast<int32_t>(n);
      pos += n;
      left -= n;
      if (pos == OutputChunkEnd && !FlushOutputChunk(s, pos)) return;
      continue;
    }
    EnsureBits(s, 8, state);
    const uint8_t byte = static_cast<uint8_t>(state.BitBuffer);
    ConsumeBits(8, state);
    --left;
    if (!PutByte(s, byte, pos)) return;
  }
  s.Bits = state;
  s.OutputPos = pos;
}

// The fixed code is the same for every entry, so its tables are built by the first fixed block
// of the decoder and kept to its end: for an archive of small files, building them for every
// entry cost more than decoding the entry.
void DecodeFixedBlock(InflateState& s) {
  if (!s.FixedLiteralTable) {
    uint16_t lengths[LiteralLengthSymbols];
    for (int32_t i = 0; i < LiteralLengthSymbols; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    int32_t literalBits = FixedLiteralRootBits;
    int32_t distanceBits = FixedDistanceRootBits;
    DecodeEntry* literalRoot = nullptr;
    DecodeEntry* distanceRoot = nullptr;
    const int32_t literalResult =
        BuildDecodingTable(s.Tables, lengths, LiteralLengthSymbols, 257, LengthBase.v, LengthExtraBits.v, 31, &literalRoot,
                           &s.FixedLiteralChain, &literalBits);
    // Symbols 30 and 31 have codes but no distance: the list of 30 makes them OpInvalid.
    for (int32_t i = 0; i < 30; ++i) lengths[i] = 5;
    const int32_t distanceResult =
        literalResult != 0 ? 3
                           : BuildDecodingTable(s.Tables, lengths, 30, 0, DistanceBase.v, DistanceExtraBits.v, 30,
                                                &distanceRoot, &s.FixedDistanceChain, &distanceBits);
    if (literalResult != 0 || distanceResult > 1) {
      ReleaseTableChain(s.Tables, s.FixedLiteralChain);
      ReleaseTableChain(s.Tables, s.FixedDistanceChain);
      s.FixedLiteralChain = s.FixedDistanceChain = nullptr;
      return;
    }
    s.FixedLiteralTable = literalRoot;
    s.FixedDistanceTable = distanceRoot;
    s.FixedLiteralBits = literalBits;
    s.FixedDistanceBits = distanceBits;
  }
  DecodeHuffmanData(s, s.FixedLiteralTable, s.FixedDistanceTable, s.FixedLiteralBits, s.FixedDistanceBits);
}

void DecodeDynamicBlock(InflateState& s) {
  BitState state = s.Bits;
  const int32_t literalCount = static_cast<int32_t>(ReadField(s, 5, state)) + 257;
  const int32_t distanceCount = static_cast<int32_t>(ReadField(s, 5, state)) + 1;
  const int32_t lengthCodeCount = static_cast<int32_t>(ReadField(s, 4, state)) + 4;

  // First the code-length code's lengths, then the literal/length and distance lengths.
  uint16_t codeLengths[LiteralLengthSymbols + DistanceSymbols];
  static_assert(LiteralLengthSymbols + DistanceSymbols >= CodeLengthSymbols, "room for the code-length code");
  for (int32_t j = 0; j < CodeLengthSymbols; ++j) {
    codeLengths[CodeLengthOrder[j]] = j < lengthCodeCount ? static_cast<uint16_t>(ReadField(s, 3, state)) : 0;
  }
  DecodeEntry* lengthRoot = nullptr;
  DecodeEntry* lengthChain = nullptr;
  int32_t lengthBits = CodeLengthRootBits;
  if (BuildDecodingTable(s.Tables, codeLengths, CodeLengthSymbols, CodeLengthSymbols, nullptr, nullptr, 0, &lengthRoot,
                         &lengthChain, &lengthBits) != 0 ||
      !lengthRoot) {
    ReleaseTableChain(s.Tables, lengthChain);
    return;
  }

  // Code-length codes are at most 7 bits long, so the root table holds every one of them.
  const int32_t total = literalCount + distanceCount;
  int32_t position = 0;
  uint16_t previous = 0;
  while (position < total) {
    EnsureBits(s, static_cast<uint16_t>(lengthBits), state);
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
      repeat = 3 + ReadField(s, 2, state);
    } else if (symbol == 17) {
      repeat = 3 + ReadField(s, 3, state);
      repeated = 0;
    } else {
      repeat = 11 + ReadField(s, 7, state);
      repeated = 0;
    }
    if (position + static_cast<int32_t>(repeat) > total) {
      ReleaseTableChain(s.Tables, lengthChain);
      return;
    }
    for (uint32_t i = 0; i < repeat; ++i) codeLengths[position++] = repeated;
    previous = repeated;
  }
  ReleaseTableChain(s.Tables, lengthChain);
  s.Bits = state;

  DecodeEntry* literalRoot = nullptr;
  DecodeEntry* literalChain = nullptr;
  int32_t literalBits = DynamicLiteralRootBits;
  if (BuildDecodingTable(s.Tables, codeLengths, static_cast<uint16_t>(literalCount), 257, LengthBase.v,
                         LengthExtraBits.v, 31, &literalRoot, &literalChain, &literalBits) != 0 ||
      !literalRoot) {
    ReleaseTableChain(s.Tables, literalChain);
    return;
  }
  DecodeEntry* distanceRoot = nullptr;
  DecodeEntry* distanceChain = nullptr;
  int32_t distanceBits = DynamicDistanceRootBits;
  if (BuildDecodingTable(s.Tables, codeLengths + literalCount, static_cast<uint16_t>(distanceCount), 0, DistanceBase.v,
                         DistanceExtraBits.v, 30, &distanceRoot, &distanceChain, &distanceBits) > 1) {
    ReleaseTableChain(s.Tables, literalChain);
    ReleaseTableChain(s.Tables, distanceChain);
    return;
  }
  DecodeHuffmanData(s, literalRoot, distanceRoot, literalBits, distanceBits);
  ReleaseTableChain(s.Tables, literalChain);
  ReleaseTableChain(s.Tables, distanceChain);
}

int32_t DecodeBlock(InflateState& s) {
  BitState state = s.Bits;
  const int32_t last = static_cast<int32_t>(ReadField(s, 1, state));
  const uint32_t type = ReadField(s, 2, state);
  s.Bits = state;
  if (type == 0) {
    CopyStoredBlock(s);
  } else if (type == 1) {
    DecodeFixedBlock(s);
  } else if (type == 2) {
    DecodeDynamicBlock(s);
  }
  return last;
}

}  // namespace sfx
