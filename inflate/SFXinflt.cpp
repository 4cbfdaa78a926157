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
DecodeEntry* FixedLiteralChain = nullptr;
DecodeEntry* FixedDistanceChain = nullptr;

namespace {

constexpr int MaxCodeLength = 15;

// The window is zeroed: a back-reference that reaches before the entry's first byte copies zeros,
// never what the heap held before. The input buffer is only read where a refill has filled it.
void* AllocateOrDie(size_t size, bool zeroed) {
  void* block = zeroed ? std::calloc(size, 1) : std::malloc(size);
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

// ---------------------------------------------------------------------------------------------
// The fast path of DecodeHuffmanData.
//
// It runs only while FastPathHolds: the current chunk still holds FastInputMargin bytes, so it
// never refills the chunk nor meets the end of the input, and the window has room for a whole
// symbol's output, so it never flushes. Everything it does is then what the exact path would do,
// only faster: it holds up to 63 bits in a 64-bit word, refilled with one unaligned load per
// symbol, and copies back-references in 8-byte steps.
//
// The exact path loads a byte only when a read needs more bits than it holds, so at any point
// it has taken fewer bytes from the chunk than the fast path. The fast path keeps account of the
// difference: `ahead` is how many bits past the exact path's loaded point it has taken. Each
// EnsureBits(n) of the exact path loads up to at least n bits past the read position, which
// here is `ahead` = min(ahead, count - n); a refill adds what it takes. On leaving, the bytes
// the exact path would not have taken are put back, and the bit state, InputPos and
// BytesRemaining are exactly the exact path's. An invalid code therefore leaves the input where
// the exact path leaves it.

// One symbol takes at most 15 + 5 + 15 + 13 = 48 bits; a refill leaves at least 56.
constexpr int32_t FastInputMargin = 8;  // one 64-bit load at the read position
constexpr uint32_t MaxMatchLength = 258;
// A copy's 8-byte stores may reach 7 bytes past its end; they stay inside the window.
constexpr uint32_t FastOutputLimit = OutputWindowSize - MaxMatchLength - 8;
static_assert(FastOutputLimit + MaxMatchLength + 7 < static_cast<uint32_t>(OutputWindowSize), "no flush inside");

inline bool FastPathHolds(int32_t available, uint32_t pos) {
  return available >= FastInputMargin && pos <= FastOutputLimit;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian targets only
}

inline void Copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// Copies `length` bytes between two places at least 8 bytes apart, either way round, as the
// byte-by-byte copy in increasing order would; 8 bytes must be readable at `from` and writable
// at `to`. Each 8-byte step reads bytes that no earlier step has written, or that an earlier
// step has already made final. A copy shorter than 8 bytes is one store that rewrites the bytes
// after it with their own values; a longer one ends with a step that ends exactly at its end.
inline void CopyApart(uint8_t* to, const uint8_t* from, uint32_t length) {
  if (length < 8) {
    const uint64_t mask = (uint64_t{1} << (8 * length)) - 1;
    const uint64_t merged = (Load64(from) & mask) | (Load64(to) & ~mask);
    std::memcpy(to, &merged, 8);
    return;
  }
  uint8_t* const last = to + length - 8;
  const uint8_t* const lastFrom = from + length - 8;
  do {
    Copy8(to, from);
    to += 8;
    from += 8;
  } while (to < last);
  Copy8(last, lastFrom);
}

// Copies a back-reference of `length` bytes that ends at least 7 bytes before the window end.
// The result is that of the byte-by-byte copy in increasing order; the bytes past the copy's
// last byte keep their values, since those positions still hold history.
inline void CopyMatch(uint8_t* window, uint32_t pos, uint32_t distance, uint32_t length) {
  uint8_t* to = window + pos;
  if (distance > pos) {
    // The source begins in the window's previous cycle, after the destination (or on it, at
    // distance 32,768): a forward copy never reads a byte it has written.
    const uint32_t from = pos + OutputWindowSize - distance;
    if (from + (length < 8 ? 8 : length) <= static_cast<uint32_t>(OutputWindowSize) && from >= pos + 8) {
      CopyApart(to, window + from, length);
      return;
    }
    const uint32_t first = OutputWindowSize - from < length ? OutputWindowSize - from : length;
    std::memmove(to, window + from, first);
    to += first;
    length -= first;
    if (length == 0) return;
  }
  const uint8_t* from = to - distance;
  if (distance >= 8) {
    CopyApart(to, from, length);
  } else if (distance == 1) {
    std::memset(to, from[0], length);
  } else {
    for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
  }
}

// Packed tables for the fast path, derived from the decoding tables of a block by decoding every
// bit pattern of PackedLiteralBits (PackedDistanceBits) bits through them. Entry format:
//   bits 0..7    bits to consume: the code's length plus its extra bits
//   bits 8..15   the code's length: where the extra bits begin
//   bits 16..23  reach: the most bits past the code's start that the exact path looks at for it,
//                the reference tables' lookups and the extra bits together (what its EnsureBits
//                calls for this code come to)
//   bits 24..31  Op of the decoded entry (the extra-bit count of a length or distance), or
//                PackedSlow: the pattern needs more bits than the packed table has, or is an
//                invalid code; the reference tables decode it
//   bits 32..47  Value of the decoded entry
// So a packed entry decodes exactly what the reference tables decode, with the same effects. The
// bits to consume sit in the low byte so that the entry itself is the shift count.
using PackedEntry = uint64_t;
constexpr uint32_t PackedLiteralBits = 10;
constexpr uint32_t PackedDistanceBits = 8;
constexpr uint32_t PackedSlow = 0xFF;

// The extra bits that follow a code whose entry has this Op: a length's or distance's Op is its
// extra-bit count; literals and the end-of-block code have none.
constexpr uint32_t ExtraBitsOf(uint32_t op) { return op < OpEndOfBlock ? op : 0; }

constexpr PackedEntry MakePacked(uint32_t codeLength, uint32_t reach, uint32_t op, uint32_t value) {
  return PackedEntry{codeLength + ExtraBitsOf(op)} | PackedEntry{codeLength} << 8 | PackedEntry{reach} << 16 |
         PackedEntry{op} << 24 | PackedEntry{value} << 32;
}
constexpr uint32_t ConsumedBits(PackedEntry e) { return static_cast<uint8_t>(e); }
constexpr uint32_t CodeLength(PackedEntry e) { return static_cast<uint8_t>(e >> 8); }
constexpr uint32_t Reach(PackedEntry e) { return static_cast<uint8_t>(e >> 16); }
constexpr uint32_t PackedOp(PackedEntry e) { return static_cast<uint8_t>(e >> 24); }
constexpr uint32_t PackedValue(PackedEntry e) { return static_cast<uint16_t>(e >> 32); }
// Tests the Op field in place, without shifting it down first.
constexpr bool HasOp(PackedEntry e, uint32_t op) { return (e & (PackedEntry{0xFF} << 24)) == PackedEntry{op} << 24; }
static_assert(ConsumedBits(MakePacked(15, 28, 13, 24577)) == 28 && Reach(MakePacked(15, 28, 13, 24577)) == 28 &&
                  PackedValue(MakePacked(15, 28, 13, 24577)) == 24577,
              "fields do not overlap");
static_assert(LengthBase[0] > 0 && DistanceBase[0] > 0, "a decoded length or distance never packs to zero");

PackedEntry PackedLiteral[1u << PackedLiteralBits];
PackedEntry PackedDistance[1u << PackedDistanceBits];
// The packed tables hold the fixed code, which is the same for every fixed block of every entry.
bool PackedHoldsFixedCode = false;

void PackTable(const DecodeEntry* root, uint32_t rootBits, PackedEntry* packed, uint32_t packedBits) {
  const uint32_t size = 1u << packedBits;
  for (uint32_t index = 0; index < size; ++index) {
    bool slow = rootBits > packedBits;
    const DecodeEntry* e = &root[index & BitMask[rootBits]];
    uint32_t need = rootBits;
    uint32_t used = 0;
    while (!slow && e->Op > OpLiteral) {
      if (e->Op == OpInvalid) {
        slow = true;
        break;
      }
      used += e->Bits;
      const uint32_t x = e->Op - 16u;
      need = used + x;
      if (need > packedBits) {
        slow = true;
        break;
      }
      e = &e->Link[(index >> used) & BitMask[x]];
    }
    if (slow) {
      packed[index] = MakePacked(0, 0, PackedSlow, 0);
      continue;
    }
    const uint32_t codeLength = used + e->Bits;
    const uint32_t withExtra = codeLength + ExtraBitsOf(e->Op);
    packed[index] = MakePacked(codeLength, need > withExtra ? need : withExtra, e->Op, e->Value);
  }
}

// Decodes symbols while FastPathHolds. Returns -1 when it stops holding (state and pos are
// where the exact path goes on from), 0 at the end-of-block code (state and pos are the
// block's end), 1 at an invalid code (only InputPos and BytesRemaining matter then).
int32_t DecodeHuffmanFast(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          uint32_t literalBits, uint32_t distanceBits, BitState& state, uint32_t& pos) {
  const uint8_t* const start = InputBuffer + InputPos;
  const uint8_t* in = start;
  const uint8_t* const end = InputBuffer + InputCount;  // locals: window stores may alias globals
  uint8_t* const window = OutputWindow;
  uint32_t out = pos;
  uint64_t bits = state.BitBuffer & ((uint64_t{1} << state.BitCount) - 1);  // up to 23 bits
  uint32_t count = state.BitCount;
  uint32_t ahead = 0;
  int32_t result = -1;

  // EnsureBits(n) and ConsumeBits(n) of the exact path, on the fast path's account.
  auto ensure = [&](uint32_t n) { ahead = count - n < ahead ? count - n : ahead; };
  auto consume = [&](uint32_t n) {
    bits >>= n;
    count -= n;
  };
  // One unaligned load tops the word up to 56..63 bits.
  auto refill = [&] {
    bits |= Load64(in) << count;
    const uint32_t refilled = count | 56;
    ahead += refilled - count;
    in += (refilled - count) >> 3;
    count = refilled;
  };
  auto holds = [&] { return FastPathHolds(static_cast<int32_t>(end - in), out); };

  // A symbol the packed table does not hold, read through the block's decoding tables and their
  // sub-tables as the exact path reads it. Its code is consumed; what is left is an entry for
  // its extra bits alone. Zero for an invalid code: no decoded entry packs to zero, since a
  // literal's Op is not 0 and no length or distance base is 0.
  auto decodeThroughTables = [&](const DecodeEntry* root, uint32_t rootBits) -> PackedEntry {
    const DecodeEntry* e = &root[bits & BitMask[rootBits]];
    ensure(rootBits);
    while (e->Op > OpLiteral) {
      if (e->Op == OpInvalid) return 0;
      consume(e->Bits);
      const uint32_t x = e->Op - 16u;
      ensure(x);
      e = &e->Link[bits & BitMask[x]];
    }
    consume(e->Bits);
    return MakePacked(0, ExtraBitsOf(e->Op), e->Op, e->Value);
  };
  // The entry's extra bits added to its value; the entry's bits are consumed.
  auto takeExtra = [&](PackedEntry e) -> uint32_t {
    const uint64_t held = bits;
    ensure(Reach(e));
    consume(ConsumedBits(e));
    return PackedValue(e) + static_cast<uint32_t>((held >> CodeLength(e)) & BitMask[PackedOp(e)]);
  };

  constexpr uint32_t literalMask = (1u << PackedLiteralBits) - 1;
  if (holds()) {
    refill();
    PackedEntry e = PackedLiteral[bits & literalMask];
    for (;;) {
      if (HasOp(e, OpLiteral)) {
        // A literal's reach needs no account here: the next literal/length lookup starts after
        // its code and looks at least as far past it as any of the code's own lookups. Only when
        // the fast path ends before that lookup is it settled.
        consume(ConsumedBits(e));
        window[out++] = static_cast<uint8_t>(PackedValue(e));
        // At least 56 - 15 bits are left, more than a packed index: the next entry is looked up
        // before the refill, which only adds bits above those, so the lookup does not wait for
        // the load.
        const PackedEntry next = PackedLiteral[bits & literalMask];
        if (!holds()) {
          ahead = count + ConsumedBits(e) - Reach(e) < ahead ? count + ConsumedBits(e) - Reach(e) : ahead;
          break;
        }
        refill();
        e = next;
        continue;
      }
      if (HasOp(e, PackedSlow)) {
        e = decodeThroughTables(literalTable, literalBits);
        if (!e) {
          result = 1;
          break;
        }
        if (HasOp(e, OpLiteral)) continue;
      }
      if (HasOp(e, OpEndOfBlock)) {
        ensure(Reach(e));
        consume(ConsumedBits(e));
        result = 0;
        break;
      }

      const uint32_t length = takeExtra(e);
      PackedEntry d = PackedDistance[bits & ((1u << PackedDistanceBits) - 1)];
      if (HasOp(d, PackedSlow)) {
        d = decodeThroughTables(distanceTable, distanceBits);
        if (!d) {
          result = 1;
          break;
        }
      }
      const uint32_t distance = takeExtra(d);

      CopyMatch(window, out, distance, length);
      out += length;
      if (!holds()) break;
      refill();
      e = PackedLiteral[bits & literalMask];
    }
  }

  // Hand back the exact path's state: put back the whole bytes it would not have taken.
  const uint32_t putBack = ahead >> 3;
  const uint32_t held = count - putBack * 8;
  in -= putBack;
  InputPos = static_cast<uint16_t>(in - InputBuffer);
  BytesRemaining -= static_cast<int32_t>(in - start);
  state.BitBuffer = static_cast<uint32_t>(bits & ((uint64_t{1} << held) - 1));
  state.BitCount = static_cast<uint16_t>(held);
  state.InputBits = static_cast<uint16_t>(held);
  pos = out;
  return result;
}

}  // namespace

bool InflateFastPath = true;

int32_t DecodeHuffmanData(const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          int32_t literalBits, int32_t distanceBits) {
  BitState state = Bits;
  uint32_t pos = OutputPos;
  const bool fastPossible = InflateFastPath && distanceTable;
  bool packed = false;
  for (;;) {
    if (fastPossible && FastPathHolds(InputCount - InputPos, pos)) {
      if (!packed) {
        // The fixed tables are never released, so no other table can sit at their address.
        const bool fixedCode = literalTable == FixedLiteralTable && distanceTable == FixedDistanceTable;
        if (!fixedCode || !PackedHoldsFixedCode) {
          PackTable(literalTable, static_cast<uint32_t>(literalBits), PackedLiteral, PackedLiteralBits);
          PackTable(distanceTable, static_cast<uint32_t>(distanceBits), PackedDistance, PackedDistanceBits);
        }
        PackedHoldsFixedCode = fixedCode;
        packed = true;
      }
      const int32_t result = DecodeHuffmanFast(literalTable, distanceTable, static_cast<uint32_t>(literalBits),
                                               static_cast<uint32_t>(distanceBits), state, pos);
      if (result == 0) {
        Bits = state;
        OutputPos = static_cast<uint16_t>(pos);
        return 0;
      }
      if (result == 1) return 1;
    }

    // The exact path: one symbol.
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
  uint32_t left = length;
  while (left > 0) {
    const int32_t available = InputCount - InputPos;
    if (InflateFastPath && state.BitCount == 0 && available > 0) {
      // Nothing is held in the bit state and the chunk has bytes: they are the block's next
      // bytes, taken as the exact path would take them, without a refill.
      uint32_t n = static_cast<uint32_t>(available);
      if (n > left) n = left;
      if (n > OutputWindowSize - pos) n = OutputWindowSize - pos;
      std::memcpy(OutputWindow + pos, InputBuffer + InputPos, n);
      InputPos = static_cast<uint16_t>(InputPos + n);
      BytesRemaining -= static_cast<int32_t>(n);
      pos += n;
      left -= n;
      if (pos == static_cast<uint32_t>(OutputWindowSize)) {
        FlushWindow(OutputWindowSize);
        pos = 0;
      }
      continue;
    }
    EnsureBits(8, state);
    PutByte(static_cast<uint8_t>(state.BitBuffer), pos);
    ConsumeBits(8, state);
    --left;
  }
  Bits = state;
  OutputPos = static_cast<uint16_t>(pos);
}

// The fixed code is the same for every entry, so its tables are built by the first fixed block
// of the process and kept to its end: for an archive of small files, building them for every
// entry cost more than decoding the entry.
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
  InputBuffer = static_cast<uint8_t*>(AllocateOrDie(InflateBlockSize, false));
  OutputWindow = static_cast<uint8_t*>(AllocateOrDie(InflateBlockSize, true));

  while (DecodeBlock() != 1) {
  }
  if (OutputPos > 0) {
    FlushWindow(OutputPos);
    OutputPos = 0;
  }

  std::free(InputBuffer);
  std::free(OutputWindow);
  InputBuffer = nullptr;
  OutputWindow = nullptr;
}

}  // namespace sfx
