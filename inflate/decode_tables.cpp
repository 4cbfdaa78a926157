/*
 * Turns a list of code lengths into linked lookup tables and recycles their memory. The builder
 * checks the lengths, sorts the symbols, then walks the codes in canonical order, opening tables
 * as codes get longer and backing up as tables fill. A hidden entry's Link serves two lists in
 * turn: the release chain while its table is in use, then the pool's spare list, where the block
 * stays allocated until the pool is emptied.
 */
#include "inflate/decode_tables.h"

#include <cstdlib>

namespace sfx {

namespace {

// Sets only Bits of the hidden entry; its Link and the table itself hold old or uninitialised data
// until the builder writes them.
DecodeEntry* TakeTableBlock(TablePool& pool, int32_t bits) {
  DecodeEntry* block = pool.Spare[bits];
  if (block) {
    pool.Spare[bits] = block[0].Link;
  } else {
    block = static_cast<DecodeEntry*>(std::malloc(((size_t{1} << bits) + 1) * sizeof(DecodeEntry)));
    if (!block) return nullptr;
  }
  block[0].Bits = static_cast<uint8_t>(bits);
  return block;
}

// Overwrites the Link that joined the block to its release chain, so callers read the next table
// first.
void KeepTableBlock(TablePool& pool, DecodeEntry* block) {
  block[0].Link = pool.Spare[block[0].Bits];
  pool.Spare[block[0].Bits] = block;
}

}  // namespace

int32_t BuildDecodingTable(TablePool& pool, const uint16_t* lengths, uint16_t count, uint16_t simpleCount,
                           const uint16_t* baseList, const uint8_t* extraList,
                           uint16_t listLength, DecodeEntry** root, DecodeEntry** tableChain,
                           int32_t* lookupBits) {
  // With 16, above the longest code length, the end-of-block cap on table size further down never
  // applies.
  const int32_t endOfBlockLength = count > 256 ? lengths[256] : 16;

  int32_t codes[MaxCodeLength + 1] = {};
  for (int32_t i = 0; i < count; ++i) ++codes[lengths[i]];
  // Also taken when count is 0. Past this point some length is in use, which is what stops the two
  // scans below.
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
  // Lengths 1, 2, 2 give 2 - 1 = 1, doubled to 2, then 2 - 2 = 0: a complete code.
  for (int32_t length = minLength; length < maxLength; ++length) {
    spare -= codes[length];
    if (spare < 0) return 2;
    spare <<= 1;
  }
  spare -= codes[maxLength];
  if (spare < 0) return 2;
  // The dummies make the walk reach every pattern, so no table entry is left unwritten.
  codes[maxLength] += spare;

  // Symbols sorted by code length, then by symbol: the canonical code order.
  int32_t offsets[MaxCodeLength + 2] = {};
  for (int32_t length = 1; length < maxLength; ++length) offsets[length + 1] = offsets[length] + codes[length];
  uint16_t sorted[LiteralLengthSymbols];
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
        // With one code each of lengths 1 and 2, two of length 3 and 3 lookup bits, f goes 2, 1,
        // 2, 1 while j grows from 1 to 3: one table holds them all.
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

        DecodeEntry* block = TakeTableBlock(pool, j);
        if (!block) {
          DecodeEntry* head = *tableChain;
          while (head != oldChain) {
            DecodeEntry* next = head[-1].Link;
            KeepTableBlock(pool, head - 1);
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
        // The parent's index is the last upperBits of the covered bits. Below a 9-bit root and a
        // 4-bit table, covered is 13 and the link goes at bits 9 to 12 of code.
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
      // Bits after the code can be anything, so its entry repeats: stored code 01 of 2 bits fills
      // entries 1 and 5 of a 3-bit root.
      for (uint32_t i = code >> covered; i < size; i += 1u << (k - covered)) table[i] = entry;

      // The canonical successor of a k-bit code, in bit-reversed form.
      uint32_t m = 1u << (k - 1);
      // Adds one with the carry running towards bit 0: for k = 3, stored 100 (code 001) becomes
      // 010. A longer length needs no shift, as its appended zero is a high bit.
      while (code & m) {
        code ^= m;
        m >>= 1;
      }
      code ^= m;

      // Back up over the tables that are full.
      while ((code & ((1u << covered) - 1)) != levelPattern[level + 1]) {
        // covered is where the current table starts, so the width to take off is the parent's;
        // level must go down first.
        --level;
        covered -= levelBits[level + 1];
      }
    }
  }

  *root = newRoot;
  *lookupBits = levelBits[0 + 1];
  return (spare != 0 && maxLength != 1) ? 1 : 0;
}

void ReleaseTableChain(TablePool& pool, DecodeEntry* head) {
  while (head) {
    DecodeEntry* next = head[-1].Link;
    KeepTableBlock(pool, head - 1);
    head = next;
  }
}

void ReleaseSpareTables(TablePool& pool) {
  // Iterating by reference leaves each list head null, so the pool can be used again.
  for (DecodeEntry*& spare : pool.Spare) {
    while (spare) {
      DecodeEntry* next = spare[0].Link;
      std::free(spare);
      spare = next;
    }
  }
}

}  // namespace sfx
