// Decoding tables for the Huffman codes of Deflate (RFC 1951): built from a list of code lengths,
// released as one chain per code; and the constant tables of the format, computed at compile
// time. Used by the block decoders (inflate_blocks.cpp) and the fast path's packed tables.
#pragma once

#include <cstdint>

namespace sfx {

// ---------------------------------------------------------------------------------------------
// Decoding tables

// One entry of a decoding table. A table of b bits (1 to 15) has 2^b entries and is indexed
// with the next b bits of the stream, the first bit read in bit 0 of the index.
//   Op 0..13   a length or distance whose code is followed by Op extra bits; Value = its base
//   Op 15      OpEndOfBlock (symbol 256); Value = 256
//   Op 16      OpLiteral: a literal byte, or a code-length symbol 0..18; Value = the symbol
//   Op 17..32  sub-table: Op - 16 further bits index the table at Link
//   Op 99      OpInvalid: a pattern no code uses, literal/length symbols 286 and 287,
//              distance symbols 30 and 31
// Bits is how many bits this entry accounts for at its table's level: for a code entry, the
// code's length less the bits the tables above consumed; for a sub-table entry, the bits of the
// table that holds it.
//
// Each table is one malloc block of 2^b + 1 entries. The first is hidden, before the table: its
// Link is the next table of the release chain (a TableChain is the newest table of one code;
// the root table comes last) and its Bits is b. Tables are referred to by their first usable
// entry. A released table is kept in its decoder's TablePool for a later one of the same size
// instead of being freed: every dynamic block builds and releases its tables, and handing them
// back to the allocator made it return pages to the system and fault them in again, block after
// block.
struct DecodeEntry {
  uint8_t Op;
  uint8_t Bits;
  uint16_t Value;
  DecodeEntry* Link;
};

constexpr uint8_t OpEndOfBlock = 15;
constexpr uint8_t OpLiteral = 16;
constexpr uint8_t OpInvalid = 99;

// Sizes of the format: the longest code, and the most symbols of each code a block can list
// (HLIT up to 257 + 31, HDIST up to 1 + 31, HCLEN up to 4 + 15).
constexpr int32_t MaxCodeLength = 15;
constexpr int32_t LiteralLengthSymbols = 288;
constexpr int32_t DistanceSymbols = 32;
constexpr int32_t CodeLengthSymbols = 19;

// Root bits asked of the table builder for each code; it may return other root bits, which are
// the ones to index with.
constexpr int32_t CodeLengthRootBits = 7;
constexpr int32_t DynamicLiteralRootBits = 9;
constexpr int32_t DynamicDistanceRootBits = 6;
constexpr int32_t FixedLiteralRootBits = 7;
constexpr int32_t FixedDistanceRootBits = 5;

// Released table blocks by their bits, linked through the hidden entry; one pool per decoder, so
// that decoders on different threads never hand blocks to each other. Zero-initialised: empty.
struct TablePool {
  DecodeEntry* Spare[MaxCodeLength + 1];
};

// Builds the tables of the code given by `lengths[0..count-1]` (0 to 15; 0 = no code; count at
// most LiteralLengthSymbols).
// Symbols below `simpleCount` decode to themselves (Op 16, or 15 for symbol 256); the others
// take Value and Op from baseList[symbol - simpleCount] and extraList[...] (Op 99 past
// `listLength`). `*lookupBits` is the wanted root size in, the actual one out (0 for an empty
// code). Every table allocated, taken from `pool` when it holds one of the size, goes to the front
// of `*tableChain`.
// Results:
//   0  complete code, a single code of length 1, or an empty code (then *root = null and
//      nothing is allocated)
//   1  incomplete code longer than 1 bit; the unused patterns are OpInvalid
//   2  over-subscribed; nothing built, *root and *tableChain untouched
//   3  out of memory; this call's tables released, *tableChain as before, *root unusable
int32_t BuildDecodingTable(TablePool& pool, const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                           const uint16_t* baseList, const uint8_t* extraList,
                           uint16_t listLength, DecodeEntry** root, DecodeEntry** tableChain,
                           int32_t* lookupBits);

// Releases every table of the chain, newest first, into `pool` for later builds to reuse. The
// caller clears its head if it keeps it.
void ReleaseTableChain(TablePool& pool, DecodeEntry* head);

// Frees the released tables kept for reuse; the pool is empty afterwards.
void ReleaseSpareTables(TablePool& pool);

// ---------------------------------------------------------------------------------------------
// Constant tables of the format, computed at compile time

namespace detail {

template <typename T, int N>
struct ConstTable {
  T v[N];
  constexpr const T& operator[](int i) const { return v[i]; }
};

// Literal/length symbols 257..287: the lengths of RFC 1951 3.2.5 for 257..285 (3 + the sum of
// the ranges before; 285 is 258 with no extra bits), then 286 and 287 with base 0 and 99 extra
// bits, so the table builder makes them OpInvalid.
constexpr ConstTable<uint8_t, 31> MakeLengthExtraBits() {
  ConstTable<uint8_t, 31> t{};
  for (int i = 0; i < 28; ++i) t.v[i] = static_cast<uint8_t>(i < 8 ? 0 : (i - 4) / 4);
  t.v[28] = 0;
  t.v[29] = t.v[30] = OpInvalid;
  return t;
}
constexpr ConstTable<uint16_t, 31> MakeLengthBase() {
  ConstTable<uint16_t, 31> t{};
  const ConstTable<uint8_t, 31> extra = MakeLengthExtraBits();
  t.v[0] = 3;
  for (int i = 1; i < 28; ++i) t.v[i] = static_cast<uint16_t>(t.v[i - 1] + (1 << extra[i - 1]));
  t.v[28] = 258;
  return t;
}
// Distance symbols 0..29.
constexpr ConstTable<uint8_t, 30> MakeDistanceExtraBits() {
  ConstTable<uint8_t, 30> t{};
  for (int i = 0; i < 30; ++i) t.v[i] = static_cast<uint8_t>(i < 4 ? 0 : (i - 2) / 2);
  return t;
}
constexpr ConstTable<uint16_t, 30> MakeDistanceBase() {
  ConstTable<uint16_t, 30> t{};
  const ConstTable<uint8_t, 30> extra = MakeDistanceExtraBits();
  t.v[0] = 1;
  for (int i = 1; i < 30; ++i) t.v[i] = static_cast<uint16_t>(t.v[i - 1] + (1 << extra[i - 1]));
  return t;
}
constexpr ConstTable<uint16_t, 17> MakeBitMask() {
  ConstTable<uint16_t, 17> t{};
  for (int n = 0; n <= 16; ++n) t.v[n] = static_cast<uint16_t>((1u << n) - 1);
  return t;
}
// The order of the code-length code lengths in a dynamic block header: 16, 17, 18, 0, then the
// lengths alternately below and above 8, moving outwards.
constexpr ConstTable<uint8_t, 19> MakeCodeLengthOrder() {
  ConstTable<uint8_t, 19> t{};
  t.v[0] = 16;
  t.v[1] = 17;
  t.v[2] = 18;
  t.v[3] = 0;
  t.v[4] = 8;
  for (int k = 1; k <= 7; ++k) {
    t.v[3 + 2 * k] = static_cast<uint8_t>(8 - k);
    t.v[4 + 2 * k] = static_cast<uint8_t>(8 + k);
  }
  return t;
}

}  // namespace detail

constexpr detail::ConstTable<uint16_t, 31> LengthBase = detail::MakeLengthBase();
constexpr detail::ConstTable<uint8_t, 31> LengthExtraBits = detail::MakeLengthExtraBits();
constexpr detail::ConstTable<uint16_t, 30> DistanceBase = detail::MakeDistanceBase();
constexpr detail::ConstTable<uint8_t, 30> DistanceExtraBits = detail::MakeDistanceExtraBits();
constexpr detail::ConstTable<uint16_t, 17> BitMask = detail::MakeBitMask();
constexpr detail::ConstTable<uint8_t, 19> CodeLengthOrder = detail::MakeCodeLengthOrder();

static_assert(LengthBase[27] + (1 << LengthExtraBits[27]) - 1 == LengthBase[28], "lengths 3..258");
static_assert(DistanceBase[29] + (1 << DistanceExtraBits[29]) - 1 == 32768, "window reached");
static_assert(CodeLengthOrder[18] == 15 && CodeLengthOrder[4] == 8, "RFC 1951 3.2.7 order");

}  // namespace sfx
