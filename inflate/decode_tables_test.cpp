// The decoding tables: their shapes where they matter (root sizes, growth, the end-of-block
// rule, invalid entries), the fixed code's sub-tables, and random codes decoded symbol by symbol.
#include "inflate/decode_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "inflate/test_bit_writer.h"

namespace sfx {
namespace {

// Symbols that are not named keep length 0, which means they have no code.
std::vector<int> Lengths(int count, std::vector<std::pair<int, int>> symbolLengths) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : symbolLengths) lengths[symbol] = length;
  return lengths;
}

// One pool serves every test here, so each Tables must hand its chain back before the next build
// draws on it.
TablePool Pool = {};

// The outputs of one build. The destructor returns the chain to Pool, also when a failed ASSERT
// leaves the test early.
struct Tables {
  int32_t result = -1;
  DecodeEntry* root = nullptr;
  DecodeEntry* chain = nullptr;
  // Holds the wanted root bits going into the build and the root bits actually used coming out.
  int32_t bits = 0;
  ~Tables() { ReleaseTableChain(Pool, chain); }
  int TableCount() const {
    int n = 0;
    // The entry just before a table's first one links to the table allocated before it, so the
    // walk runs from newest to oldest and ends at a null link.
    for (DecodeEntry* t = chain; t; t = t[-1].Link) ++n;
    return n;
  }
};

enum class Lists { None, Length, Distance };

void Build(Tables& t, const std::vector<int>& lengths, uint16_t simpleCount, Lists lists, int32_t bits) {
  std::vector<uint16_t> l(lengths.begin(), lengths.end());
  t.bits = bits;
  const uint16_t* base = lists == Lists::Length ? LengthBase.v : lists == Lists::Distance ? DistanceBase.v : nullptr;
  const uint8_t* extra =
      lists == Lists::Length ? LengthExtraBits.v : lists == Lists::Distance ? DistanceExtraBits.v : nullptr;
  // Symbols from simpleCount upwards index the lists: 31 length entries cover symbols 257 to 287,
  // and 30 distance entries leave distance symbols 30 and 31 without a value.
  const uint16_t listLength = lists == Lists::Length ? 31 : lists == Lists::Distance ? 30 : 0;
  t.result = BuildDecodingTable(Pool, l.data(), static_cast<uint16_t>(l.size()), simpleCount, base, extra, listLength,
                                &t.root, &t.chain, &t.bits);
}

std::vector<int> FixedLiteralLengths() {
  std::vector<int> l(288);
  for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return l;
}

std::vector<int> Concat(std::vector<std::pair<int, int>> runs) {
  std::vector<int> out;
  for (auto [count, length] : runs) out.insert(out.end(), count, length);
  return out;
}

// The table shapes that matter: root sizes, growth past the wanted bits, the end-of-block rule,
// where OpInvalid entries sit.
TEST(DecodeTablesTest, TablesHaveTheExpectedShapes) {
  struct Case {
    const char* name;
    std::vector<int> lengths;
    uint16_t simpleCount;
    Lists lists;
    int32_t wantedBits;
    int32_t result;
    int32_t bits;
    int tables;
    std::vector<int> invalidRootEntries;
  };
  // Root entries are indexed by the code with its bits reversed: distance codes 30 (11110) and 31
  // (11111) are entries 15 and 31, invalid both when they have no code and when they lie past the
  // list of 30. In the grown root of 7 bits, twenty 6-bit codes fill 40 of the 128 entries and six
  // 7-bit codes fill 6, which leaves 82 links to sub-tables. Result 0 is a usable code, 1 an
  // incomplete one and 2 an oversubscribed one such as 1, 1, 1.
  const Case cases[] = {
      {"all lengths 0", std::vector<int>(19, 0), 19, Lists::None, 7, 0, 0, 0, {}},
      {"one code of length 1", Lengths(19, {{3, 1}}), 19, Lists::None, 7, 0, 1, 1, {1}},
      {"fixed distances", std::vector<int>(30, 5), 0, Lists::Distance, 5, 1, 5, 1, {15, 31}},
      {"32 distances of length 5", std::vector<int>(32, 5), 0, Lists::Distance, 5, 0, 5, 1, {15, 31}},
      {"fixed literals/lengths", FixedLiteralLengths(), 257, Lists::Length, 7, 0, 7, 1 + 76 + 28, {}},
      {"lengths 1, 1, 1", {1, 1, 1}, 19, Lists::None, 7, 2, 1, 0, {}},
      {"short code with wanted bits 7", Lengths(19, {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}}), 19,
       Lists::None, 7, 0, 5, 1, {}},
      {"distance root grown past 6 bits", Concat({{20, 6}, {6, 7}, {6, 8}}), 0, Lists::Distance, 6, 1, 7, 1 + 82, {}},
      {"one long distance code", {1, 2, 3, 4, 5, 6, 13}, 0, Lists::Distance, 6, 1, 6, 2, {}},
      {"one distance code of length 1", Lengths(30, {{0, 1}}), 0, Lists::Distance, 6, 0, 1, 1, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tables t;
    Build(t, c.lengths, c.simpleCount, c.lists, c.wantedBits);
    EXPECT_EQ(t.result, c.result);
    // A refused code must leave no tables behind, and its root and bits are not examined.
    if (t.result == 2) {
      EXPECT_EQ(t.chain, nullptr);
      continue;
    }
    EXPECT_EQ(t.bits, c.bits);
    EXPECT_EQ(t.TableCount(), c.tables);
    if (c.tables == 0) {
      EXPECT_EQ(t.root, nullptr);
      continue;
    }
    // The root is the first table allocated: the last of the chain.
    DecodeEntry* last = t.chain;
    while (last[-1].Link) last = last[-1].Link;
    EXPECT_EQ(t.root, last);
    for (int i = 0; i < (1 << t.bits); ++i) {
      bool invalid = std::find(c.invalidRootEntries.begin(), c.invalidRootEntries.end(), i) !=
                     c.invalidRootEntries.end();
      // Compared in both directions: a listed entry must be invalid, and an entry that is not
      // listed must not be.
      EXPECT_EQ(t.root[i].Op == OpInvalid, invalid) << i;
    }
  }
}

TEST(DecodeTablesTest, FixedLiteralTablesUseOneAndTwoBitSubTables) {
  Tables t;
  Build(t, FixedLiteralLengths(), 257, Lists::Length, 7);
  ASSERT_EQ(t.result, 0);
  ASSERT_EQ(t.bits, 7);
  int oneBit = 0, twoBit = 0, direct = 0;
  for (int i = 0; i < 128; ++i) {
    const DecodeEntry& e = t.root[i];
    EXPECT_EQ(e.Bits, 7);  // a sub-table link, or one of the 24 codes of length 7
    // An Op above 16 links to a sub-table indexed by Op - 16 further bits, so 17 means one bit and
    // 18 means two.
    if (e.Op == 17) {
      ++oneBit;
    } else if (e.Op == 18) {
      ++twoBit;
    } else {
      ++direct;
    }
  }
  EXPECT_EQ(direct, 24);
  EXPECT_EQ(oneBit, 152 / 2);  // 8-bit codes: 144 literals and 8 lengths, two per sub-table
  EXPECT_EQ(twoBit, 112 / 4);  // 9-bit codes, four per sub-table
  // The end-of-block code, 0000000, is root entry 0.
  EXPECT_EQ(t.root[0].Op, OpEndOfBlock);
  EXPECT_EQ(t.root[0].Value, 256);
  // Symbols 286 and 287 (11000110, 11000111) are invalid.
  const DecodeEntry& link = t.root[0x63];  // 1100011 reversed
  // The 8-bit codes of 286 and 287 share their first seven bits, which read the same in both
  // directions. Their last bit, 0 or 1, then picks Link[0] or Link[1].
  ASSERT_EQ(link.Op, 17);
  EXPECT_EQ(link.Link[0].Op, OpInvalid);
  EXPECT_EQ(link.Link[0].Value, 0);
  EXPECT_EQ(link.Link[1].Op, OpInvalid);
}

TEST(DecodeTablesTest, ALongCodeGetsAFullSubTableBelowA6BitRoot) {
  Tables t;
  Build(t, {1, 2, 3, 4, 5, 6, 13}, 0, Lists::Distance, 6);
  ASSERT_EQ(t.result, 1);
  ASSERT_EQ(t.bits, 6);
  const DecodeEntry& link = t.root[63];
  // The code of length 13 has 7 bits left below the 6-bit root, so Op is 16 + 7 and the sub-table
  // has 128 entries.
  EXPECT_EQ(link.Op, 23);
  EXPECT_EQ(link.Bits, 6);
  EXPECT_EQ(link.Link, t.chain);  // the newest table
  // The long code is 1111110000000: six ones lead to root entry 63, and the seven zeros after them
  // to entry 0 of the sub-table.
  EXPECT_EQ(link.Link[0].Op, DistanceExtraBits[6]);
  EXPECT_EQ(link.Link[0].Value, DistanceBase[6]);
  EXPECT_EQ(link.Link[0].Bits, 7);
  // No other code starts with six ones, so the remaining 127 entries have to be filled as invalid.
  for (int i = 1; i < 128; ++i) EXPECT_EQ(link.Link[i].Op, OpInvalid) << i;
}

// For random codes, every symbol's canonical code decodes through the tables to that symbol,
// consuming exactly its length.
TEST(DecodeTablesTest, EveryCodeOfRandomCodesDecodesToItsSymbol) {
  // The fixed seed makes a failing round reproducible.
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    const int count = round % 3 == 0 ? 19 : round % 3 == 1 ? 30 : 288;
    // Random complete code: split leaves of a growing tree.
    std::vector<int> lengths(count, 0);
    // Two leaves of length 1 form a complete code, and splitting a leaf keeps it complete: 1, 1
    // becomes 2, 1, 2, and 1/4 + 1/2 + 1/4 is still 1.
    std::vector<int> leaves = {1, 1};
    std::vector<int> symbols;
    // The target is drawn anew on each pass and is at most count, so there are never more leaves
    // than symbols to give them to.
    while (static_cast<int>(leaves.size()) < 2 + static_cast<int>(rng() % (count - 1))) {
      size_t pick = rng() % leaves.size();
      // Code lengths stop at 15. Another leaf is drawn instead, and a shorter one exists because
      // 288 leaves cannot all be that deep.
      if (leaves[pick] >= 15) continue;
      int l = ++leaves[pick];
      leaves.push_back(l);
    }
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    // The shuffled order gives each leaf a different symbol, and the symbols left over keep length
    // 0.
    for (size_t i = 0; i < leaves.size(); ++i) lengths[order[i]] = leaves[i];
    // Wanted root sizes of 1 to 10 bits make codes end in the root in some rounds and in
    // sub-tables in others.
    const int wanted = 1 + static_cast<int>(rng() % 10);
    Tables t;
    const bool literal = count == 288;
    // With 19 symbols all of them are below simpleCount, so the distance lists passed along do not
    // matter.
    Build(t, lengths, literal ? 257 : count == 19 ? 19 : 0, literal ? Lists::Length : Lists::Distance, wanted);
    ASSERT_EQ(t.result, 0) << round;
    const std::vector<uint32_t> codes = test::CanonicalCodes(lengths);
    for (int s = 0; s < count; ++s) {
      if (!lengths[s]) continue;
      uint32_t reversed = 0;
      // Codes are sent from their top bit, while the stream is read from bit 0: 110 becomes 011.
      for (int i = 0; i < lengths[s]; ++i) reversed |= ((codes[s] >> (lengths[s] - 1 - i)) & 1) << i;
      // Random bits follow the code, because a lookup may index with more bits than the code has
      // and must still find the same symbol.
      uint32_t stream = reversed | (rng() << lengths[s]);
      int used = 0;
      const DecodeEntry* e = &t.root[stream & BitMask[t.bits]];
      // OpInvalid is also above 16 but has no sub-table, so it has to end the walk. Symbols 286
      // and 287 have codes that end there.
      while (e->Op > 16 && e->Op != OpInvalid) {
        used += e->Bits;
        stream >>= e->Bits;
        e = &e->Link[stream & BitMask[e->Op - 16]];
      }
      // Each entry counts only the bits used at its own level, so the sum over the links and the
      // last entry is the whole code length.
      used += e->Bits;
      ASSERT_EQ(used, lengths[s]) << round << " symbol " << s;
      if (count == 19 || (literal && s < 257)) {
        ASSERT_EQ(e->Value, s);
        ASSERT_EQ(e->Op, s == 256 ? OpEndOfBlock : OpLiteral);
      } else if (literal) {
        ASSERT_EQ(e->Op, LengthExtraBits[s - 257]);
        // Symbols 286 and 287 carry OpInvalid as their extra-bits entry, so only their Op is
        // compared.
        if (s < 286) {
          ASSERT_EQ(e->Value, LengthBase[s - 257]);
        }
      } else {
        ASSERT_EQ(e->Op, DistanceExtraBits[s]);
        ASSERT_EQ(e->Value, DistanceBase[s]);
      }
    }
  }
}

}  // namespace
}  // namespace sfx
