// The fast path of Huffman-coded blocks.
//
// Why it is allowed to exist. The exact path reads one byte at a time through EnsureBits, looks
// symbols up in the block's multi-level tables and writes byte by byte; its effects (the bytes
// written and when, each read of the archive and its size, the bit state at the saved points,
// where a damaged or cut-short stream ends) are the decoder's behaviour. The fast path produces
// the same effects with fewer instructions, and runs only where that is certain.
//
// Why its guard holds. FastPathHolds asks for FastInputMargin bytes left in the current input
// chunk. While it holds, the fast path never refills the chunk and never meets the end of the
// entry's input (every byte it loads is an input byte, never fill), so it cannot make a read at
// another point than the exact path would. It re-checks the guard before every refill of its
// bit word, so it never loads past the chunk. Output needs no guard: the output area is linear
// (inflate_state.h), with history below OutputChunkStart, so a copy's source is out - distance
// without a wrap; a symbol starts below OutputChunkEnd and ends at most MaxMatchLength bytes past
// it, inside OutputSlack; the chunk is written as soon as a symbol ends at or past
// OutputChunkEnd, before any further read, so every write has the size and the place in the
// input that the exact path gives it.
//
// What it may read and write ahead. It holds up to 63 bits in a 64-bit word, refilled with one
// unaligned 8-byte load per symbol (the margin makes those 8 bytes part of the chunk). One
// symbol takes at most 15 + 5 + 15 + 13 = 48 bits and a refill leaves at least 56, so a length
// and its distance never need a second refill; up to three literals share one, all but the
// first from the packed table (at most PackedLiteralBits each). A refill's load leaves all 64
// bits of the word the stream's, so a lookup may use bits past those counted as held, as long
// as the word has them: the entry after a copy is looked up before the refill that follows the
// copy. A copy stores whole 8- or
// 16-byte words and may write up to CopyOverrun bytes past its end; those positions hold no
// history yet and are written again before they are read.
//
// How it deciphers. For an encrypted entry the chunk arrives as the archive holds it. Each byte
// of the cipher depends on the byte before through a long chain of steps, which leaves most of
// the core idle; the fast path deciphers DecipherLead bytes ahead of its reading position, a
// refill's worth at each refill, so the cipher's chain and the decoder's run side by side. Every
// byte is deciphered once and in order, before any load reads it, so what is decoded is what the
// exact path decodes.
//
// How it hands back. The exact path loads a byte only when a read needs more bits than it
// holds, so at any point it has taken fewer bytes from the chunk than the fast path. `ahead`
// counts how many bits past the exact path's loaded point the fast path has taken: each
// EnsureBits(n) of the exact path loads up to at least n bits past the read position, which here
// is ahead = min(ahead, count - n), and a refill adds what it takes. Only the farthest of these
// points counts, and in most blocks each symbol's lookups reach at least as far as the last
// one's (ReachesGrow): there the account is settled only on leaving, from the last symbol, and
// per symbol only in the other blocks. Where it is settled only on leaving, it is kept as
// `ahead` less the bits loaded, which no refill changes, so that a refill does no work for it.
// On leaving, the whole bytes the exact path would not have
// taken are put back, and the bit state, InputPos and BytesRemaining are exactly the exact
// path's. An invalid code therefore leaves the input where
// the exact path leaves it. The fast path leaves only when the input margin runs out (about
// once per 32 KiB of input), at the end of the block, or at an invalid code or a refused write.
// After a refused write the entry has failed; the two paths may then stop a few symbols apart
// inside the chunk, which changes no read and no write.
//
// Tried and measured no faster (sfx_bench, decode + CRC over libdeflate's, text / binary at
// level 9, median of interleaved rounds, against this code in the same runs): one or two
// literals and the length after them decoded in the same pass, without going back to the top
// (0.94/0.96 against 0.97/0.98, text at level 1 0.92 against 0.93); four or five literals per
// refill, unrolled or as a loop (0.94/0.95 and 0.91/0.95 against 0.96/0.98); copies of five
// 8-byte words first, for every distance of 8 or more (0.88/0.91 against 0.91/0.94); one
// 16-byte word first and the second only past 16 bytes (within 1-2%, both ways); the entry's
// reach kept as its excess over the consumed bits and the extra bits masked with the entry's low
// byte (0.93/0.95 against 0.94/0.96); a nine-bit literal index (text unchanged, binaries 0.54
// against 0.97); the chunk's end and the guard tested in one branch after a copy (0.93/0.95
// against 0.96/0.98); __builtin_expect on the literal test (0.94/0.97 against 0.95/0.97, text
// at level 1 0.89 against 0.92); a literal entry holding its byte in bits 8..15, stored from a
// high byte register with no shift (0.96/0.97 against 0.95/0.96, text at level 1 0.93 against
// 0.91: short of the 1.5% a change has to gain to stay); seven or nine distance bits in the
// packed table (within 1.5%); 32-bit entries, with a four-bit code length, five-bit reach and
// 15-bit value (0.91/0.97 against 0.95/0.96); a fourth variant for the blocks whose lengths'
// lookups reach past their distances' (about half of zlib's level-1 blocks), settling after
// each length only and otherwise on leaving, together with the literal in bits 8..15 (text at
// level 1 0.92 against 0.91, text and binary at level 9 0.96/0.97 against 0.96/0.96, medians of
// seven interleaved runs); the length after one or two literals read from the bits held, with
// no refill and no return to the top, and a refill before its distance only when too few bits
// are left (never, on the bench's streams), the input margin doubled to allow it (0.92-0.93/
// 0.96-0.97 against 0.95-0.96/0.97-0.98); the second and third literal of a run taken without
// branches, by conditional moves (0.89-0.90/0.94-0.95); a copy that does not overlap stored as
// four 8-byte words instead of two 16-byte ones (0.91-0.94/0.97).
#include "inflate/inflate_fast.h"

#include <cstring>

#if SFX_DECODER_BMI2
#include <cpuid.h>
#endif

// The fast path's steps are lambdas over its locals; a step left out of line, or inlined only
// after the locals were given their places, keeps those locals in memory for the whole loop.
#if SFX_DECODER_VARIANTS
#define SFX_ALWAYS_INLINE __attribute__((always_inline))
#else
#define SFX_ALWAYS_INLINE
#endif

namespace sfx {

namespace {

constexpr uint32_t MaxMatchLength = 258;
// The most bytes a copy stores past its end: a 3-byte match stored as two 16-byte words.
constexpr uint32_t CopyOverrun = 32 - 3;
static_assert(MaxMatchLength + CopyOverrun < OutputSlack, "a symbol started below the chunk end stays in the area");

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian targets only
}

// One load, then one store: the copies below rely on that order where source and destination
// overlap, which a single memcpy does not promise.
template <int Width>
inline void CopyWord(uint8_t* to, const uint8_t* from) {
  uint8_t word[Width];
  std::memcpy(word, from, Width);
  std::memcpy(to, word, Width);
}
inline void Copy8(uint8_t* to, const uint8_t* from) { CopyWord<8>(to, from); }
inline void Copy16(uint8_t* to, const uint8_t* from) { CopyWord<16>(to, from); }

// Copies a back-reference of `length` (3..258) bytes from `distance` bytes back, with the
// result of the byte-by-byte copy in increasing order. Writes up to CopyOverrun bytes past the
// end.
inline void CopyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* from = out - distance;
  uint8_t* const end = out + length;
  if (__builtin_expect(length <= distance, 1)) {
    // The source ends before the copy begins, so every byte the copy needs is history whatever
    // the distance: 16-byte words suffice, and the bytes a word loads past the source's end land
    // past the copy's end. Nearly every match is this case and at most 32 bytes long, so two
    // words are stored without a test and the loop below is left for the rare longer one.
    Copy16(out, from);
    Copy16(out + 16, from + 16);
    if (__builtin_expect(length <= 32, 1)) return;
    out += 32;
    from += 32;
  } else if (distance < 16) {
    if (distance >= 8) {
      do {
        Copy8(out, from);
        out += 8;
        from += 8;
      } while (out < end);
    } else if (distance == 1) {
      const uint64_t repeated = 0x0101010101010101ull * from[0];
      do {
        std::memcpy(out, &repeated, 8);
        out += 8;
      } while (out < end);
    } else {
      // An 8-byte store whose source begins `distance` bytes back writes `distance` final
      // bytes; the rest are written again by the next step.
      do {
        Copy8(out, from);
        out += distance;
        from += distance;
      } while (out < end);
    }
    return;
  }
  // Each load reads bytes that are final: history, or bytes stored by an earlier step at least
  // as far back as the step is wide.
  do {
    Copy16(out, from);
    out += 16;
    from += 16;
  } while (out < end);
}

// Packed tables for the fast path, derived from the decoding tables of a block by decoding every
// bit pattern of PackedLiteralBits (PackedDistanceBits) bits through them. Entry format (64 bits;
// each field sits where one shift or one test reaches it):
//   bits 0..5    bits to consume: the code's length plus its extra bits, so that the entry
//                itself is the shift count
//   bit 6        PackedExceptional: the end-of-block code, or PackedSlow (the pattern needs
//                more bits than the packed table has, or is an invalid code; the reference
//                tables decode it)
//   bit 7        PackedLiteralFlag: a literal
//   bits 8..15   the code's length: the extra bits are the consumed bits above it
//   bits 16..23  reach: the most bits past the code's start that the exact path looks at for it,
//                the reference tables' lookups and the extra bits together (what its EnsureBits
//                calls for this code come to)
//   bits 32..47  the decoded value: a literal byte, a length's or distance's base, 256
// So a packed entry decodes exactly what the reference tables decode, with the same effects.
// (Two literals per entry where both codes fit in its index were tried twice: with this ten-bit
// index, and with an eleven-bit one whose pairs cover most of the literals of text. The two-byte
// store and the count per literal entry, and for eleven bits the larger tables to build for each
// block, cost more than the pairs saved, on text and on binaries, so each entry holds one symbol.
// Eleven bits of one literal each were slower than ten as well.)
// Every field above bit 5 is a multiple of 64, so subtracting a whole entry from the bit count
// changes only bits the count does not keep (`held` in DecodeHuffmanFast).
constexpr PackedEntry PackedExceptional = 1u << 6;
constexpr PackedEntry PackedLiteralFlag = 1u << 7;
constexpr PackedEntry PackedSlow = PackedExceptional;
// A literal read through the reference tables (up to 15 bits) and two packed literals after
// one refill leave enough bits for the lookup after them.
static_assert(56 - MaxCodeLength - 2 * PackedLiteralBits >= PackedLiteralBits, "three literals per refill");
// After a refill all 64 bits of the word are the stream's: those held, then the rest of the
// load, the bytes from `in` on. The longest symbol leaves 16 of them for the next lookup.
static_assert(64 - (MaxCodeLength + 5 + MaxCodeLength + 13) >= PackedLiteralBits,
              "the lookup after a copy needs no refill");
// The longest consumed count and reach: a packed code and 13 extra bits.
static_assert(PackedLiteralBits + 13 < 64 && PackedDistanceBits + 13 < 64, "six-bit consumed field suffices");

// The extra bits that follow a code whose entry has this Op: a length's or distance's Op is its
// extra-bit count; literals and the end-of-block code have none.
constexpr uint32_t ExtraBitsOf(uint32_t op) { return op < OpEndOfBlock ? op : 0; }

constexpr PackedEntry MakePacked(uint32_t codeLength, uint32_t reach, uint32_t op, uint32_t value) {
  return (codeLength + ExtraBitsOf(op)) | (op == OpLiteral ? PackedLiteralFlag : 0) |
         (op == OpEndOfBlock ? PackedExceptional : 0) | PackedEntry{codeLength} << 8 | PackedEntry{reach} << 16 |
         PackedEntry{value} << 32;
}
constexpr uint32_t ConsumedBits(PackedEntry e) { return static_cast<uint32_t>(e & 63); }
constexpr uint32_t CodeLengthOf(PackedEntry e) { return static_cast<uint32_t>(e >> 8) & 63; }
constexpr uint32_t Reach(PackedEntry e) { return static_cast<uint32_t>(e >> 16) & 255; }
constexpr uint32_t PackedValue(PackedEntry e) { return static_cast<uint32_t>(e >> 32); }
static_assert(ConsumedBits(MakePacked(8, 21, 13, 24577)) == 21 && CodeLengthOf(MakePacked(8, 21, 13, 24577)) == 8 &&
                  Reach(MakePacked(8, 21, 13, 24577)) == 21 && PackedValue(MakePacked(8, 21, 13, 24577)) == 24577,
              "fields do not overlap");
static_assert(MakePacked(15, 15, OpLiteral, 255) & PackedLiteralFlag && MakePacked(15, 15, OpEndOfBlock, 256) != PackedSlow,
              "literals and the end of the block are told apart by their flags and value");
static_assert(LengthBase[0] > 0 && DistanceBase[0] > 0, "a decoded length or distance never packs to zero");

// The most by which an entry's reach exceeds its consumed bits, for the literals and for the
// lengths or distances of a table.
struct Overreach {
  uint32_t Literals;
  uint32_t Codes;
};

// The packed entry of a code found after `used` bits through tables that looked `need` bits in.
inline PackedEntry PackCode(const DecodeEntry* e, uint32_t used, uint32_t need, Overreach& overreach) {
  const uint32_t codeLength = used + e->Bits;
  const uint32_t withExtra = codeLength + ExtraBitsOf(e->Op);
  const uint32_t over = need > withExtra ? need - withExtra : 0;
  uint32_t& most = e->Op == OpLiteral ? overreach.Literals : overreach.Codes;
  if (e->Op != OpEndOfBlock && over > most) most = over;
  return MakePacked(codeLength, need > withExtra ? need : withExtra, e->Op, e->Value);
}

// The packed entry of one index that starts with a sub-table's root entry; the sub-tables' entries
// are read with the index's bits above the bits that led to them.
PackedEntry PackIndex(const DecodeEntry* root, uint32_t rootBits, uint32_t index, uint32_t packedBits,
                      Overreach& overreach) {
  const DecodeEntry* e = &root[index & BitMask[rootBits]];
  uint32_t need = rootBits;
  uint32_t used = 0;
  while (e->Op > OpLiteral) {
    if (e->Op == OpInvalid) return PackedSlow;
    used += e->Bits;
    const uint32_t x = e->Op - 16u;
    need = used + x;
    if (need > packedBits) return PackedSlow;
    e = &e->Link[(index >> used) & BitMask[x]];
  }
  return PackCode(e, used, need, overreach);
}

Overreach PackTable(const DecodeEntry* root, uint32_t rootBits, PackedEntry* packed, uint32_t packedBits) {
  const uint32_t size = 1u << packedBits;
  Overreach overreach = {0, 0};
  if (rootBits > packedBits) {
    for (uint32_t index = 0; index < size; ++index) packed[index] = PackedSlow;
    return overreach;
  }
  // A root entry that is not a sub-table looks at no bit above the root index: its packed entry
  // is the same for every index that starts with it.
  const uint32_t rootSize = 1u << rootBits;
  for (uint32_t r = 0; r < rootSize; ++r) {
    const DecodeEntry* e = &root[r];
    if (e->Op > OpLiteral && e->Op != OpInvalid) {
      for (uint32_t index = r; index < size; index += rootSize) {
        packed[index] = PackIndex(root, rootBits, index, packedBits, overreach);
      }
      continue;
    }
    // A code of Bits bits fills every root index whose low Bits bits are its pattern, the first
    // of them at those bits alone: past it, the entry is already packed, and its reach counted.
    PackedEntry shared = PackedSlow;
    if (e->Op != OpInvalid) {
      const uint32_t first = r & BitMask[e->Bits];
      shared = first < r ? packed[first] : PackCode(e, 0, rootBits, overreach);
    }
    for (uint32_t index = r; index < size; index += rootSize) packed[index] = shared;
  }
  return overreach;
}

}  // namespace

// ReachesGrow: every literal/length lookup reaches at least as far past the stream as the symbol
// before it looked: then the farthest point the exact path has loaded to is the last symbol's,
// or the last length's while its distance is being read. A packed entry's reach is at least its
// reference table's root bits, and so is the first lookup of a symbol the packed table does not
// hold. So it holds when every symbol's reach exceeds its code and extra bits by at most the
// literal/length root bits: a length's too, as the lookup after its distance, not the distance's
// own, has to reach past it. The fast path never leaves between a length and its distance but
// where the distance is invalid, which it reads through the reference tables, having settled
// the length first.
void PreparePackedTables(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                         int32_t literalBits, int32_t distanceBits) {
  // The fixed tables are released only with the decoder's buffers, which also forgets that the
  // packed tables hold them, so no other table can sit at their address meanwhile.
  PackedTables& packed = s.Packed;
  const bool fixedCode = literalTable == s.FixedLiteralTable && distanceTable == s.FixedDistanceTable;
  if (!fixedCode || !packed.HoldsFixedCode) {
    const Overreach literals =
        PackTable(literalTable, static_cast<uint32_t>(literalBits), packed.Literal, PackedLiteralBits);
    const Overreach distances =
        PackTable(distanceTable, static_cast<uint32_t>(distanceBits), packed.Distance, PackedDistanceBits);
    packed.ReachesGrow = literals.Literals <= static_cast<uint32_t>(literalBits) &&
                         literals.Codes <= static_cast<uint32_t>(literalBits) &&
                         distances.Codes <= static_cast<uint32_t>(literalBits);
  }
  packed.HoldsFixedCode = fixedCode;
}

namespace {

// How far ahead of its reading position the fast path keeps the input deciphered: at least the
// 8 bytes a refill loads, and enough more that the bytes a refill loads were deciphered long
// before, so that the cipher's chain of steps runs beside the decoding instead of before it.
constexpr int32_t DecipherLead = 64;
static_assert(DecipherLead >= 8, "a refill loads 8 deciphered bytes");

// The fast path itself; `Decipher`: the chunk is not all deciphered yet; `SettleEachSymbol`: the
// account of how far the exact path has read is settled after every length and distance, which
// is right for every block, and needed where the reaches do not grow (PackedTables::ReachesGrow).
// Always inlined into the variants below, each compiled for the instructions it may use.
template <bool Decipher, bool SettleEachSymbol>
[[gnu::always_inline]] inline int32_t DecodeFast(InflateState& s, const DecodeEntry* literalTable,
                                                 const DecodeEntry* distanceTable, uint32_t literalBits,
                                                 uint32_t distanceBits, BitState& state, uint32_t& pos) {
  uint8_t* const input = s.InputBuffer;
  uint8_t* const start = input + s.InputPos;
  uint8_t* in = start;
  // Locals: the window stores may alias the state.
  const uint8_t* const inLimit = input + s.InputCount - FastInputMargin;
  const PackedEntry* const packedLiteral = s.Packed.Literal;
  const PackedEntry* const packedDistance = s.Packed.Distance;
  uint8_t* const window = s.OutputWindow;
  uint8_t* out = window + pos;
  uint8_t* const chunkEnd = window + OutputChunkEnd;
  uint64_t bits = state.BitBuffer & ((uint64_t{1} << state.BitCount) - 1);  // up to 23 bits
  // The bits held are the low six bits of `count`: consuming subtracts a whole entry, whose
  // fields above bit 5 are multiples of 64.
  uint32_t count = state.BitCount;
  // The account of how far the exact path has read: `ahead` (above) as it stands, where it is
  // settled after every symbol; elsewhere, so that a refill leaves it alone, the least over the
  // points settled so far of the bits held past that point less the bits loaded from the chunk,
  // which with the bits loaded now comes to `ahead`.
  int32_t account = 0;
  int32_t result = -1;

  auto held = [&]() SFX_ALWAYS_INLINE { return count & 63; };
  auto loaded = [&]() SFX_ALWAYS_INLINE { return static_cast<int32_t>(in - start) * 8; };
  // The exact path has loaded at least `needed` bits past the current read position.
  auto settleAt = [&](int32_t needed) SFX_ALWAYS_INLINE {
    const int32_t settled = static_cast<int32_t>(held()) - needed - (SettleEachSymbol ? 0 : loaded());
    account = settled < account ? settled : account;
  };
  // EnsureBits(n) of the exact path, on the fast path's account.
  auto ensure = [&](uint32_t n) SFX_ALWAYS_INLINE { settleAt(static_cast<int32_t>(n)); };
  auto consume = [&](PackedEntry e) SFX_ALWAYS_INLINE {
    bits >>= ConsumedBits(e);
    count -= static_cast<uint32_t>(e);
  };
  // The reach of an entry just consumed, on the account.
  auto settle = [&](PackedEntry e) SFX_ALWAYS_INLINE {
    settleAt(static_cast<int32_t>(Reach(e)) - static_cast<int32_t>(ConsumedBits(e)));
  };
  // Deciphers up to DecipherLead bytes past `in`, or to the chunk's end.
  uint8_t* deciphered = input + s.InputDeciphered;
  uint8_t* const inputEnd = input + s.InputCount;
  DecipherKeys keys = {};
  if (Decipher) keys = LoadDecipherKeys(*s.Entry->Keys);
  auto decipherAhead = [&]() SFX_ALWAYS_INLINE {
    uint8_t* const target = inputEnd - in > DecipherLead ? in + DecipherLead : inputEnd;
    for (; deciphered < target; ++deciphered) *deciphered = sfx::Decipher(keys, *deciphered);
  };
  // One unaligned load tops the word up to 56..63 bits.
  auto refill = [&]() SFX_ALWAYS_INLINE {
    bits |= Load64(in) << held();
    const uint32_t taken = ~count & 56;
    if (SettleEachSymbol) account += static_cast<int32_t>(taken);
    in += taken >> 3;
    count |= 56;
    if (Decipher) decipherAhead();
  };
  // Writes the chunk once a symbol has reached its end; false when the write was refused.
  auto flushIfFull = [&]() SFX_ALWAYS_INLINE {
    if (__builtin_expect(out < chunkEnd, 1)) return true;
    uint32_t at = static_cast<uint32_t>(out - window);
    const bool accepted = FlushOutputChunk(s, at);
    out = window + at;
    return accepted;
  };

  // A symbol the packed table does not hold, read through the block's decoding tables and their
  // sub-tables as the exact path reads it. Its code is consumed; what is left is an entry for
  // its extra bits alone. Zero for an invalid code: every decoded entry has a flag or a value.
  auto decodeThroughTables = [&](const DecodeEntry* root, uint32_t rootBits) SFX_ALWAYS_INLINE -> PackedEntry {
    const DecodeEntry* e = &root[bits & BitMask[rootBits]];
    ensure(rootBits);
    while (e->Op > OpLiteral) {
      if (e->Op == OpInvalid) return 0;
      bits >>= e->Bits;
      count -= e->Bits;
      const uint32_t x = e->Op - 16u;
      ensure(x);
      e = &e->Link[bits & BitMask[x]];
    }
    bits >>= e->Bits;
    count -= e->Bits;
    return MakePacked(0, ExtraBitsOf(e->Op), e->Op, e->Value);
  };
  // The entry's extra bits added to its value, from the word as it was before the entry was
  // consumed.
  auto takeExtra = [&](PackedEntry e, uint64_t saved) SFX_ALWAYS_INLINE -> uint32_t {
    if (SettleEachSymbol) settle(e);
    const uint64_t codeAndExtra = saved & ~(~uint64_t{0} << ConsumedBits(e));
    return PackedValue(e) + static_cast<uint32_t>(codeAndExtra >> CodeLengthOf(e));
  };

  constexpr uint32_t literalMask = (1u << PackedLiteralBits) - 1;
  // After a run of literals: whether the fast path ends here, the chunk written first when the
  // run reached its end. `last` is the run's last literal, consumed, the next entry not.
  auto leavesAfterLiterals = [&](PackedEntry last) SFX_ALWAYS_INLINE {
    if (__builtin_expect((out < chunkEnd) & (in <= inLimit), 1)) return false;
    if (!flushIfFull()) {
      result = 1;
      return true;
    }
    if (in <= inLimit) return false;
    settle(last);
    return true;
  };

  if (Decipher) decipherAhead();
  refill();  // the caller checked the guard
  PackedEntry e = packedLiteral[bits & literalMask];
  for (;;) {
    // Every kind of entry consumes its bits (a PackedSlow entry has none), so they are consumed
    // before the kind is known and the next lookup does not wait for the branch.
    uint64_t saved = bits;
    consume(e);
    if (e & PackedLiteralFlag) {
      // A literal's reach needs no account here: the next literal/length lookup starts after
      // its code and looks at least as far past it as any of the code's own lookups. Only when
      // the fast path ends before that lookup is it settled.
      // More bits than a packed index are left: the next entry is looked up before the refill,
      // which only adds bits above those, so the lookup does not wait for the load.
      PackedEntry next = packedLiteral[bits & literalMask];
      *out++ = static_cast<uint8_t>(PackedValue(e));
      if (next & PackedLiteralFlag) {
        e = next;
        consume(e);
        next = packedLiteral[bits & literalMask];
        *out++ = static_cast<uint8_t>(PackedValue(e));
        if (next & PackedLiteralFlag) {
          e = next;
          consume(e);
          next = packedLiteral[bits & literalMask];
          *out++ = static_cast<uint8_t>(PackedValue(e));
          // The same end as below. Where the variants are built, its own copy here was faster
          // (sfx_bench: 0.95 against 0.90 of libdeflate's speed, text at level 9); the Windows
          // stub, built for size, keeps one.
          if (SFX_DECODER_VARIANTS) {
            if (leavesAfterLiterals(e)) break;
            refill();
            e = next;
            continue;
          }
        }
      }
      if (leavesAfterLiterals(e)) break;
      refill();
      e = next;
      continue;
    }
    if (__builtin_expect(e & PackedExceptional, 0)) {
      if (e == PackedSlow) {
        e = decodeThroughTables(literalTable, literalBits);
        if (!e) {
          result = 1;
          break;
        }
        if (e & PackedLiteralFlag) continue;
        saved = bits;
        consume(e);
      }
      if (e & PackedExceptional) {
        settle(e);
        result = 0;
        break;
      }
    }

    const uint32_t length = takeExtra(e, saved);
    PackedEntry d = packedDistance[bits & ((1u << PackedDistanceBits) - 1)];
    if (__builtin_expect(d == PackedSlow, 0)) {
      // The fast path may leave here, at an invalid code, with the length the farthest point.
      if (!SettleEachSymbol) settle(e);
      d = decodeThroughTables(distanceTable, distanceBits);
      if (!d) {
        result = 1;
        break;
      }
    }
    saved = bits;
    consume(d);
    const uint32_t distance = takeExtra(d, saved);

    // The next entry is looked up before the copy, so that its load overlaps the copy, and
    // before the refill, so that it does not wait for the refill's load: the word still has
    // the bits, though fewer may be held.
    const PackedEntry following = packedLiteral[bits & literalMask];
    const bool more = in <= inLimit;
    if (__builtin_expect(more, 1)) {
      refill();
      e = following;
    }
    CopyMatch(out, distance, length);
    out += length;
    if (!flushIfFull()) {
      result = 1;
      break;
    }
    if (__builtin_expect(!more, 0)) {
      settle(d);
      break;
    }
  }

  // Hand back the exact path's state: put back the whole bytes it would not have taken. Every
  // exit but a refused write has settled the account within the bits held; after a refused
  // write the entry has failed and the account is left as it stands, so it is bounded here.
  const int32_t ahead = SettleEachSymbol ? account : loaded() + account;
  const uint32_t bounded = ahead < 0 ? 0 : static_cast<uint32_t>(ahead);
  const uint32_t putBack = (bounded < held() ? bounded : held()) >> 3;
  const uint32_t kept = held() - putBack * 8;
  in -= putBack;
  s.InputPos = static_cast<uint16_t>(in - input);
  s.Entry->BytesRemaining -= static_cast<int32_t>(in - start);
  state.BitBuffer = static_cast<uint32_t>(bits & ((uint64_t{1} << kept) - 1));
  state.BitCount = static_cast<uint16_t>(kept);
  state.InputBits = static_cast<uint16_t>(kept);
  pos = static_cast<uint32_t>(out - window);
  if (Decipher) {
    StoreDecipherKeys(keys, *s.Entry->Keys);
    s.InputDeciphered = static_cast<int32_t>(deciphered - input);
  }
  return result;
}

// The variants of the fast path: one per case the dispatch tells apart, each built for any x86-64
// processor and, where the build has it, once more with BMI2's shifts and bit extraction
// (shrx, bzhi) for processors that have them. The Windows stub has room for one: it settles
// after every symbol and deciphers the chunk before decoding it.
using FastPath = int32_t (*)(InflateState&, const DecodeEntry*, const DecodeEntry*, uint32_t, uint32_t, BitState&,
                             uint32_t&);
enum Variant { SettlingVariant, GrowingVariant, DecipherVariant };
static_assert(SFX_DECODER_VARIANTS || (!SFX_DECIPHER_WHILE_DECODING && !SFX_DECODER_BMI2),
              "deciphering while decoding, and BMI2, come with the variants");

template <bool Decipher, bool SettleEachSymbol>
int32_t Portable(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                 uint32_t literalBits, uint32_t distanceBits, BitState& state, uint32_t& pos) {
  return DecodeFast<Decipher, SettleEachSymbol>(s, literalTable, distanceTable, literalBits, distanceBits, state, pos);
}
#if SFX_DECODER_VARIANTS
const FastPath DecodeFastPortable[] = {Portable<false, true>, Portable<false, false>, Portable<true, true>};
#else
const FastPath DecodeFastPortable[] = {Portable<false, true>};
#endif

#if SFX_DECODER_BMI2
template <bool Decipher, bool SettleEachSymbol>
[[gnu::target("bmi,bmi2")]] int32_t Bmi2(InflateState& s, const DecodeEntry* literalTable,
                                         const DecodeEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits,
                                         BitState& state, uint32_t& pos) {
  return DecodeFast<Decipher, SettleEachSymbol>(s, literalTable, distanceTable, literalBits, distanceBits, state, pos);
}
const FastPath DecodeFastBmi2[] = {Bmi2<false, true>, Bmi2<false, false>, Bmi2<true, true>};

// CPUID leaf 7 directly, as the CRC does: BMI1 (bit 3) and BMI2 (bit 8) of EBX.
bool ProcessorHasBmi2() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_BMI) && (ebx & bit_BMI2);
}
#endif

}  // namespace

#if SFX_DECODER_BMI2
bool InflateBmi2 = ProcessorHasBmi2();
#else
bool InflateBmi2 = false;
#endif
bool InflateSettleEachSymbol = false;

int32_t DecodeHuffmanFast(InflateState& s, const DecodeEntry* literalTable, const DecodeEntry* distanceTable,
                          uint32_t literalBits, uint32_t distanceBits, BitState& state, uint32_t& pos) {
  const Variant variant = s.InputDeciphered < s.InputCount && SFX_DECIPHER_WHILE_DECODING ? DecipherVariant
                          : s.Packed.ReachesGrow && SFX_DECODER_VARIANTS && !InflateSettleEachSymbol
                              ? GrowingVariant
                              : SettlingVariant;
  if (s.InputDeciphered < s.InputCount && !SFX_DECIPHER_WHILE_DECODING) DecipherInput(s, s.InputCount);
#if SFX_DECODER_BMI2
  if (InflateBmi2) return DecodeFastBmi2[variant](s, literalTable, distanceTable, literalBits, distanceBits, state, pos);
#endif
  return DecodeFastPortable[variant](s, literalTable, distanceTable, literalBits, distanceBits, state, pos);
}

}  // namespace sfx
