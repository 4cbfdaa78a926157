// The decoder on hand-built streams (each edge case of the format that matters), its reads and
// writes, the fast path against the exact path, and encrypted entries made by Info-ZIP zip.
#include "inflate/SFXinflt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "inflate/inflate_fast.h"
#include "inflate/inflate_state.h"
#include "inflate/test_bit_writer.h"
#include "inflate/test_entry_streams.h"
#include "inflate/test_zlib.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;
using test::BitWriter;

class InflateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AllocateCrcTable();
  }
};

uint32_t Crc(const Bytes& data) { return crc32(0, data.data(), static_cast<uInt>(data.size())); }

Bytes Repeat(uint8_t byte, size_t count) { return Bytes(count, byte); }

Bytes Pattern(size_t size) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return out;
}

// A Huffman code given by its lengths, with the encoder's canonical codes.
struct Code {
  explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(test::CanonicalCodes(lengths)) {}
  void Put(BitWriter& w, int symbol) const { w.Code(codes[symbol], lengths[symbol]); }
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
};

std::vector<int> Lengths(int count, std::vector<std::pair<int, int>> symbolLengths) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : symbolLengths) lengths[symbol] = length;
  return lengths;
}

// A dynamic block header whose code-length code gives each of 0..15 four bits, so that every
// length is written as itself.
void DynamicHeader(BitWriter& w, bool last, const std::vector<int>& literal, const std::vector<int>& distance) {
  w.Header(last, 2).Bits(static_cast<uint32_t>(literal.size() - 257), 5);
  w.Bits(static_cast<uint32_t>(distance.size() - 1), 5).Bits(19 - 4, 4);
  for (int j = 0; j < 19; ++j) w.Bits(CodeLengthOrder[j] < 16 ? 4 : 0, 3);
  for (int l : literal) w.Code(static_cast<uint32_t>(l), 4);
  for (int l : distance) w.Code(static_cast<uint32_t>(l), 4);
}

// Fixed-code length and distance with their extra bits.
void FixedMatch(BitWriter& w, int length, int distance) {
  int ls = 0;
  while (ls < 28 && LengthBase[ls + 1] <= length) ++ls;
  w.FixedLiteral(257 + ls).Bits(static_cast<uint32_t>(length - LengthBase[ls]), LengthExtraBits[ls]);
  int ds = 0;
  while (ds < 29 && DistanceBase[ds + 1] <= distance) ++ds;
  w.FixedDistance(ds).Bits(static_cast<uint32_t>(distance - DistanceBase[ds]), DistanceExtraBits[ds]);
}

struct StreamCase {
  const char* name;
  Bytes stream;
  Bytes expected;
  std::vector<uint32_t> writes;  // sizes of the writes, in order
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  {
    BitWriter w;
    w.Header(true, 1).FixedLiteral(256);
    cases.push_back({"a fixed block with only the end code writes nothing", w.Finish(), {}, {}});
  }
  {
    BitWriter w;
    w.Stored(true, Pattern(40000));
    cases.push_back({"a stored block of 40000 bytes flushes one full window and 7232 bytes", w.Finish(),
                     Pattern(40000), {32768, 7232}});
  }
  {
    BitWriter w;
    w.Header(true, 1).FixedLiteral('a');
    FixedMatch(w, 258, 1);
    w.FixedLiteral(256);
    cases.push_back({"length 258 at distance 1 repeats one byte", w.Finish(), Repeat('a', 259), {259}});
  }
  {
    // The window position is 8 below the end when the copy starts: 8 bytes, a flush, 12 bytes.
    Bytes expected = Pattern(32760);
    for (int i = 0; i < 20; ++i) expected.push_back(expected[expected.size() - 100]);
    BitWriter w;
    w.Stored(false, Pattern(32760)).Header(true, 1);
    FixedMatch(w, 20, 100);
    w.FixedLiteral(256);
    cases.push_back({"a copy that meets the window end is split around the flush", w.Finish(), expected,
                     {32768, 12}});
  }
  {
    // A copy whose source lies across the window end, long after the first flush.
    Bytes expected = Pattern(32768 + 32766);
    for (int i = 0; i < 258; ++i) expected.push_back(expected[expected.size() - 32768]);
    BitWriter w;
    w.Stored(false, Pattern(32768 + 32766)).Header(true, 1);
    FixedMatch(w, 258, 32768);
    w.FixedLiteral(256);
    cases.push_back({"a copy from the whole window back wraps source and destination", w.Finish(), expected,
                     {32768, 32768, 256}});
  }
  {
    BitWriter w;
    w.Header(true, 1).FixedLiteral('a');
    FixedMatch(w, 3, 5);
    w.FixedLiteral(256);
    cases.push_back({"a copy from before the entry's first byte copies zeros", w.Finish(), Bytes{'a', 0, 0, 0}, {4}});
  }
  {
    BitWriter w;
    w.Header(false, 1).FixedLiteral('x').FixedLiteral(256).Header(true, 1).FixedLiteral('y');
    FixedMatch(w, 3, 1);
    w.FixedLiteral(256);
    cases.push_back({"two fixed blocks decode in turn", w.Finish(), Bytes{'x', 'y', 'y', 'y', 'y'}, {5}});
  }
  {
    BitWriter w;
    w.Header(true, 3).Bits(0xFFFF, 16);
    cases.push_back({"block type 3 marked last ends decoding", w.Finish(), {}, {}});
  }
  {
    BitWriter w;
    w.Header(false, 3).Header(true, 1).FixedLiteral('z').FixedLiteral(256);
    cases.push_back({"block type 3 not marked last is skipped", w.Finish(), Bytes{'z'}, {1}});
  }
  {
    BitWriter w;
    w.Stored(false, {}).Stored(true, {'s'});
    cases.push_back({"a stored block of length 0 adds nothing", w.Finish(), Bytes{'s'}, {1}});
  }
  {
    BitWriter w;
    w.Header(true, 0).Align().Bits(3, 16).Bits(3, 16).Bytes({'n', 'o', 't'});
    cases.push_back({"a NLEN that is no complement still copies LEN bytes", w.Finish(), Bytes{'n', 'o', 't'}, {3}});
  }
  {
    BitWriter w;
    w.Header(true, 0);
    cases.push_back({"a stored length past the end of the input reads 65535 fill bytes", w.Finish(),
                     Repeat(0xFF, 65535), {32768, 32767}});
  }
  {
    // Code-length symbol 16 first repeats length 0.
    BitWriter w;
    w.Header(true, 2).Bits(0, 5).Bits(0, 5).Bits(18 - 4, 4);
    Code lengthCode(Lengths(19, {{0, 2}, {1, 2}, {16, 2}, {18, 2}}));
    for (int j = 0; j < 18; ++j) w.Bits(static_cast<uint32_t>(lengthCode.lengths[CodeLengthOrder[j]]), 3);
    lengthCode.Put(w, 16);
    w.Bits(0, 2);  // three times the previous length, 0
    lengthCode.Put(w, 18);
    w.Bits(94 - 11, 7);
    lengthCode.Put(w, 1);  // 'a'
    lengthCode.Put(w, 18);
    w.Bits(138 - 11, 7);
    lengthCode.Put(w, 18);
    w.Bits(20 - 11, 7);
    lengthCode.Put(w, 1);  // 256
    lengthCode.Put(w, 0);  // the one distance length
    Code literal(Lengths(257, {{'a', 1}, {256, 1}}));
    literal.Put(w, 'a');
    literal.Put(w, 'a');
    literal.Put(w, 256);
    cases.push_back({"code-length symbol 16 first repeats length 0", w.Finish(), Bytes{'a', 'a'}, {2}});
  }
  {
    // HLIT 31 and HDIST 31: symbols 286 and distance 31 have codes but decode as invalid.
    const Code literal(Lengths(288, {{'b', 1}, {256, 3}, {257, 3}, {286, 2}}));
    const Code distance(Lengths(32, {{0, 1}, {31, 1}}));
    struct Tail {
      const char* name;
      std::vector<int> literals;  // -1: a distance symbol 0, -2: distance symbol 31
      Bytes expected;
    };
    const Tail tails[] = {
        {"HLIT 31 and HDIST 31 are accepted", {'b', 'b', 256}, Bytes{'b', 'b'}},
        {"literal/length symbol 286 ends the block", {'b', 'b', 286}, {}},
        {"a copy with distance symbol 0 of a 32-symbol code works", {'b', 257, -1, 256}, Repeat('b', 4)},
        {"distance symbol 31 ends the block", {'b', 257, -2, 256}, {}},
    };
    for (const Tail& tail : tails) {
      BitWriter w;
      DynamicHeader(w, true, literal.lengths, distance.lengths);
      for (int s : tail.literals) {
        if (s >= 0) {
          literal.Put(w, s);
        } else {
          distance.Put(w, s == -1 ? 0 : 31);
        }
      }
      cases.push_back({tail.name, w.Finish(), tail.expected,
                       tail.expected.empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(tail.expected.size())}});
    }
  }
  {
    const Code literal(Lengths(258, {{'c', 1}, {256, 2}, {257, 2}}));
    const std::vector<int> noDistance(1, 0);
    BitWriter w;
    DynamicHeader(w, true, literal.lengths, noDistance);
    literal.Put(w, 'c');
    literal.Put(w, 'c');
    literal.Put(w, 256);
    cases.push_back({"an empty distance code decodes literals", w.Finish(), Bytes{'c', 'c'}, {2}});
    BitWriter v;
    DynamicHeader(v, true, literal.lengths, noDistance);
    literal.Put(v, 'c');
    literal.Put(v, 257);
    literal.Put(v, 256);
    cases.push_back({"a length code without a distance code ends the block", v.Finish(), {}, {}});
  }
  {
    // A dynamic block whose literal/length code cannot be used ends after its code lengths; the
    // next block header follows them.
    const std::vector<int> distance(1, 1);
    struct Bad {
      const char* name;
      std::vector<int> literal;
    };
    const Bad bads[] = {
        {"an over-subscribed literal/length code ends the block", Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}})},
        {"an incomplete literal/length code ends the block", Lengths(257, {{'a', 2}, {256, 2}})},
    };
    for (const Bad& bad : bads) {
      BitWriter w;
      DynamicHeader(w, false, bad.literal, distance);
      w.Header(true, 1).FixedLiteral('k').FixedLiteral(256);
      cases.push_back({bad.name, w.Finish(), Bytes{'k'}, {1}});
    }
    const Code literal(Lengths(258, {{'a', 1}, {256, 2}, {257, 2}}));
    const Code incomplete(Lengths(2, {{0, 2}}));
    BitWriter w;
    DynamicHeader(w, true, literal.lengths, incomplete.lengths);
    literal.Put(w, 'a');
    literal.Put(w, 257);
    incomplete.Put(w, 0);
    literal.Put(w, 256);
    cases.push_back({"an incomplete distance code is accepted", w.Finish(), Repeat('a', 4), {4}});
  }
  {
    // 40000 literals and no end code: the block stops at the end of the input; the window that
    // filled was written, the rest is lost.
    BitWriter w;
    w.Header(true, 1);
    for (int i = 0; i < 40000; ++i) w.FixedLiteral('q');
    cases.push_back({"a fixed block cut short stops where its input ends", w.Finish(), Repeat('q', 32768),
                     {32768}});
  }
  return cases;
}

TEST_F(InflateTest, HandBuiltStreamsDecodeAsExpected) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    test::InflateRun run = test::RunInflate(c.stream);
    EXPECT_EQ(run.output.size(), c.expected.size());
    EXPECT_TRUE(run.output == c.expected);
    EXPECT_EQ(run.crc, Crc(c.expected));
    EXPECT_EQ(run.writeSizes, c.writes);
  }
}

TEST_F(InflateTest, AnEmptyEntryReadsNothingAndLeavesTheCrcPreset) {
  Bytes archive = {0x4B, 0x00, 0x12, 0x34};
  test::InflateRun run = test::RunInflate(archive, 0);
  EXPECT_EQ(run.inputConsumed, 0);
  EXPECT_TRUE(run.output.empty());
  EXPECT_EQ(run.crc, 0u);  // the register stayed 0xFFFFFFFF
}

TEST_F(InflateTest, StoredLengthZeroReadsNothingAfterNlen) {
  BitWriter w;
  w.Stored(true, {}).Bytes({1, 2, 3});
  Bytes stream = w.Finish();
  test::InflateRun run = test::RunInflate(stream);
  EXPECT_TRUE(run.output.empty());
  EXPECT_EQ(run.bytesRemaining, 3);
}

TEST_F(InflateTest, AnArchiveThatEndsEarlyReadsAsFill) {
  BitWriter w;
  w.Header(true, 1).FixedLiteral('e').FixedLiteral(256);
  Bytes stream = w.Finish();
  test::InflateRun run = test::RunInflate(stream, static_cast<int32_t>(stream.size()) + 10);
  EXPECT_EQ(run.output, Bytes{'e'});
  EXPECT_EQ(run.bytesRemaining, 10);
  // With the end code gone the block runs into the missing bytes and stops there.
  Bytes cut(stream.begin(), stream.end() - 1);
  run = test::RunInflate(cut, static_cast<int32_t>(cut.size()) + 10);
  EXPECT_TRUE(run.output.empty());
  EXPECT_EQ(run.bytesRemaining, -1);
}

// Each read is made only when the previous chunk is used up: the archive position seen at each
// write tells how far the reads had gone.
TEST_F(InflateTest, ReadsChunksOnlyWhenThePreviousIsUsedUp) {
  BitWriter w;
  w.Stored(false, Pattern(65535)).Stored(true, Pattern(4455));
  Bytes stream = w.Finish();
  ASSERT_EQ(stream.size(), 70000u);
  stream.resize(80000, 0xAA);  // bytes of the next entry: never read
  test::InflateRun run = test::RunInflate(stream, 70000);
  EXPECT_EQ(run.writeSizes, (std::vector<uint32_t>{32768, 32768, 65535 + 4455 - 65536}));
  EXPECT_EQ(run.inputAtWrite, (std::vector<int64_t>{65536, 70000, 70000}));
  EXPECT_EQ(run.inputConsumed, 70000);
  EXPECT_EQ(run.bytesRemaining, 0);
}

// A failed or short write must not pass as verified, and ends the entry: nothing is decoded into
// a full disk.
TEST_F(InflateTest, AFailedWriteEndsTheEntryAndFailsItsCheck) {
  BitWriter w;
  w.Header(true, 1);
  for (int i = 0; i < 70000; ++i) w.FixedLiteral('w' + i % 3);
  w.FixedLiteral(256);
  Bytes stream = w.Finish();
  Bytes expected;
  for (int i = 0; i < 70000; ++i) expected.push_back(static_cast<uint8_t>('w' + i % 3));
  // The window is written 32 KiB at a time: the write that comes short is the last one asked.
  const struct {
    size_t budget;
    size_t writes;
  } cases[] = {{0, 1}, {40000, 2}, {69999, 3}};
  for (const auto& c : cases) {
    test::InflateSetup setup{static_cast<int32_t>(stream.size())};
    setup.writeBudget = c.budget;
    test::InflateRun run = test::RunInflate(stream, setup);
    EXPECT_EQ(run.output.size(), c.budget);
    EXPECT_NE(run.crc ^ 0xFFFFFFFFu, Crc(expected)) << c.budget;
    EXPECT_EQ(run.writeSizes.size(), c.writes) << c.budget;
  }
}

// Two fixed blocks of one entry share the tables built for the first.
TEST_F(InflateTest, FixedBlocksOfOneEntryShareTheirTables) {
  BitWriter w;
  w.Header(false, 1).FixedLiteral('1').FixedLiteral(256).Header(true, 1).FixedLiteral('2').FixedLiteral(256);
  test::MemoryStreams streams;
  streams.archive = w.Finish();
  test::UseMemoryStreams use(streams);
  EntryState entry = MainEntry;
  entry.LocalHeader = {};
  entry.BytesRemaining = static_cast<int32_t>(streams.archive.size());
  entry.RunningCrc = 0xFFFFFFFFu;
  std::vector<uint8_t> input(InputBlockSize), output(OutputAreaSize);
  InflateState s = {};
  s.Entry = &entry;
  s.OutputPos = OutputChunkStart;
  s.InputBuffer = input.data();
  s.OutputWindow = output.data();
  EXPECT_EQ(DecodeBlock(s), 0);
  const DecodeEntry* literal = s.FixedLiteralTable;
  const DecodeEntry* distance = s.FixedDistanceTable;
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(DecodeBlock(s), 1);
  EXPECT_EQ(s.FixedLiteralTable, literal);
  EXPECT_EQ(s.FixedDistanceTable, distance);
  EXPECT_EQ(s.OutputPos, OutputChunkStart + 2);
  EXPECT_EQ(s.OutputWindow[OutputChunkStart], '1');
  EXPECT_EQ(s.OutputWindow[OutputChunkStart + 1], '2');
  ReleaseInflateBuffers(s);
}

// The fixed code never changes, so the tables built for one entry serve every later one, with
// dynamic blocks in between.
TEST_F(InflateTest, FixedTablesBuiltForOneEntryServeTheNext) {
  BitWriter fixed;
  fixed.Header(true, 1).FixedLiteral('a').FixedLiteral('b').FixedLiteral(256);
  const Bytes fixedStream = fixed.Finish();
  Bytes text;
  for (uint32_t i = 0; i < 5000; ++i) text.push_back(static_cast<uint8_t>('a' + i * i * 7 % 23));
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes zlibStream(size);
  ASSERT_EQ(compress2(zlibStream.data(), &size, text.data(), static_cast<uLong>(text.size()), 9), Z_OK);
  // compress2 writes a zlib stream: 2 header bytes, the raw stream, 4 check bytes.
  const Bytes dynamicStream(zlibStream.begin() + 2, zlibStream.begin() + static_cast<long>(size) - 4);
  ASSERT_EQ((dynamicStream[0] >> 1) & 3, 2) << "the middle entry is a dynamic block";

  EXPECT_EQ(test::RunInflate(fixedStream).output, Bytes({'a', 'b'}));
  const DecodeEntry* literal = MainInflate.FixedLiteralTable;
  ASSERT_NE(literal, nullptr);
  EXPECT_EQ(test::RunInflate(dynamicStream).output, text);
  EXPECT_EQ(test::RunInflate(fixedStream).output, Bytes({'a', 'b'}));
  EXPECT_EQ(MainInflate.FixedLiteralTable, literal);
}

TEST_F(InflateTest, EndOfInputGivesOneBitsAndStopsCounting) {
  EntryState entry = MainEntry;
  entry.BytesRemaining = 0;
  InflateState s = {};
  s.Entry = &entry;
  BitState state = {0, 0, 0};
  EnsureBits(s, 16, state);
  EXPECT_EQ(state.BitBuffer & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(state.BitCount, 16);
  EXPECT_EQ(state.InputBits, 0);
  EXPECT_EQ(entry.BytesRemaining, 0);
}

// The fast paths must not change any effect: output, CRC, the sizes of the writes, how far the
// reads had gone at each write and at the end. Valid streams, streams with flipped bits, cut
// short, or with their tail replaced by noise (which end in every way a stream can end), and
// the hand-built ones.
TEST_F(InflateTest, FastAndExactPathsAgreeOnEveryStream) {
  std::mt19937 rng(21);
  std::vector<Bytes> streams;
  for (const StreamCase& c : StreamCases()) streams.push_back(c.stream);
  Bytes text;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  while (text.size() < 150000) {
    const char* w = words[rng() % 6];
    text.insert(text.end(), w, w + std::strlen(w));
    if (rng() % 50 == 0) text.push_back(static_cast<uint8_t>(rng()));
  }
  std::vector<Bytes> valid;
  for (int level : {1, 6, 9}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE}) {
      valid.push_back(test::ZlibRaw(text, level, strategy));
    }
  }
  for (const Bytes& v : valid) {
    streams.push_back(v);
    for (int i = 0; i < 40; ++i) {
      Bytes damaged = v;
      switch (i % 3) {
        case 0:
          for (int k = 0; k < 1 + i % 4; ++k) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 << (rng() % 8));
          break;
        case 1: damaged.resize(rng() % damaged.size()); break;
        default:
          for (size_t k = rng() % damaged.size(); k < damaged.size(); ++k) damaged[k] = static_cast<uint8_t>(rng());
          break;
      }
      streams.push_back(damaged);
    }
  }
  // Copies whose source begins 1 to 7 bytes before the entry's first byte and runs into it,
  // just before the first chunk ends, followed by enough literals that the fast path is still
  // running when the chunk is written.
  for (uint32_t position = 32768 - 258 - 20; position < 32768 - 258; ++position) {
    for (uint32_t first = 251; first < 258; ++first) {
      BitWriter w;
      w.Stored(false, Pattern(position)).Header(true, 1);
      FixedMatch(w, 258, static_cast<int>(position + first));
      for (int k = 0; k < 40; ++k) w.FixedLiteral('0' + k % 10);
      w.FixedLiteral(256);
      streams.push_back(w.Finish());
    }
  }
  // Copies of every kind of step (a repeated byte, short and long distances, the whole window)
  // that cross the end of the first chunk, which the fast path writes after the copy.
  for (uint32_t position : {32768u - 257, 32768u - 130, 32768u - 8, 32768u - 1}) {
    for (int distance : {1, 5, 9, 17, 300, 32768}) {
      BitWriter w;
      w.Stored(false, Pattern(position)).Header(true, 1);
      FixedMatch(w, 258, distance);
      for (int k = 0; k < 40; ++k) w.FixedLiteral('a' + k % 26);
      w.FixedLiteral(256);
      streams.push_back(w.Finish());
    }
  }
  // Copies of every length from 3 to 70, and 258, at every distance from 1 to 40: sources that
  // end before the copy, at its start or inside it, and copies just below, at and past each
  // width the fast path stores at once. Each follows a literal, so that no two copies start from
  // the same bytes.
  for (int distance = 1; distance <= 40; ++distance) {
    BitWriter w;
    Bytes noise(64);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    w.Stored(false, noise).Header(true, 1);
    for (int length = 3; length <= 71; ++length) {
      w.FixedLiteral(static_cast<uint32_t>(rng() % 256));
      FixedMatch(w, length == 71 ? 258 : length, distance);
    }
    w.FixedLiteral(256);
    streams.push_back(w.Finish());
  }
  // Symbols of the most bits the format has: lengths of 15-bit codes and 5 extra bits, and
  // distances of 15-bit codes and 13 extra bits, 48 bits a copy, one after another and after
  // literals of every code length, the first after each copy of ten bits, the most a packed
  // entry holds. Every length and distance is read through the reference tables; zlib decodes
  // the same bytes.
  {
    std::vector<int> literalLengths(286, 0);
    std::vector<int> distanceLengths(30, 0);
    for (int bits = 1; bits <= 14; ++bits) {
      literalLengths['a' + bits - 1] = bits;
      distanceLengths[bits - 1] = bits;
    }
    literalLengths[256] = 15;
    literalLengths[284] = 15;
    distanceLengths[28] = 15;
    distanceLengths[29] = 15;
    const Code literal(literalLengths);
    const Code distance(distanceLengths);
    BitWriter w;
    w.Stored(false, Pattern(32768));
    DynamicHeader(w, true, literalLengths, distanceLengths);
    for (int k = 0; k < 400; ++k) {
      literal.Put(w, 'j');
      for (int run = 0; run < k % 8; ++run) literal.Put(w, 'a' + (k * 3 + run) % 14);
      literal.Put(w, 284);
      w.Bits(static_cast<uint32_t>(k % 31), 5);
      distance.Put(w, 28 + k % 2);
      w.Bits(static_cast<uint32_t>(k * 37 % 8192), 13);
    }
    literal.Put(w, 256);
    const Bytes stream = w.Finish();
    const Bytes expected = test::ZlibInflated(stream, 32768 + 400 * (8 + 257));
    InflateFastPath = true;
    ASSERT_EQ(test::RunInflate(stream, static_cast<int32_t>(stream.size())).output, expected);
    streams.push_back(stream);
  }
  // Lengths of one-bit codes, whose lookup through the nine-bit literal/length table reaches
  // seven bits farther than the lookup of the distance after them (a one-bit distance code, the
  // only one, so that the other bit is an invalid distance): the exact path has loaded farther
  // after a length than when its distance is read. Whole, cut short at each of its last bytes,
  // with flipped bits and with noise from a point on, so that the fast path leaves after every
  // kind of symbol and at invalid distances; zlib decodes the whole stream the same.
  {
    std::vector<std::pair<int, int>> literalLengths = {{257, 1}, {'x', 2}, {'y', 3}, {256, 4}, {258, 5}};
    for (int c = 'a'; c < 'a' + 16; ++c) literalLengths.push_back({c, 9});
    const Code literal(Lengths(286, literalLengths));
    const Code distance(Lengths(30, {{0, 1}}));
    BitWriter w;
    w.Stored(false, Pattern(32768));
    DynamicHeader(w, true, literal.lengths, distance.lengths);
    for (int k = 0; k < 3000; ++k) {
      for (int run = 0; run < k % 4; ++run) literal.Put(w, run % 2 ? 'y' : 'x');
      if (k % 7 == 0) literal.Put(w, 'a' + k % 16);
      literal.Put(w, 257 + k % 5 / 4);
      distance.Put(w, 0);
    }
    literal.Put(w, 256);
    const Bytes stream = w.Finish();
    const Bytes expected = test::ZlibInflated(stream, 32768 + 3000 * 9);
    InflateFastPath = true;
    ASSERT_EQ(test::RunInflate(stream, static_cast<int32_t>(stream.size())).output, expected);
    streams.push_back(stream);
    for (size_t cut = stream.size() - 64; cut < stream.size(); ++cut) {
      streams.push_back(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (int i = 0; i < 60; ++i) {
      Bytes damaged = stream;
      const size_t at = 32768 + 200 + rng() % (damaged.size() - 32768 - 200);
      if (i % 2) {
        damaged[at] ^= static_cast<uint8_t>(1 << (rng() % 8));
      } else {
        for (size_t k = at; k < damaged.size(); ++k) damaged[k] = static_cast<uint8_t>(rng());
      }
      streams.push_back(damaged);
    }
  }
  // Every variant of the fast path this processor runs: the portable ones, those built with BMI2
  // where it has them, and the one that settles after each symbol on every block, as the
  // Windows stub's does.
  struct Variant {
    const char* name;
    bool bmi2;
    bool settleEachSymbol;
  };
  const bool bmi2 = InflateBmi2;
  std::vector<Variant> variants = {{"portable", false, false}, {"settling each symbol", false, true}};
  if (bmi2) variants.push_back({"BMI2", true, false});
  for (size_t i = 0; i < streams.size(); ++i) {
    const Bytes& stream = streams[i];
    for (int32_t extra : {0, 10}) {
      InflateFastPath = false;
      test::InflateRun exact = test::RunInflate(stream, static_cast<int32_t>(stream.size()) + extra);
      InflateFastPath = true;
      for (const Variant& variant : variants) {
        InflateBmi2 = variant.bmi2;
        InflateSettleEachSymbol = variant.settleEachSymbol;
        test::InflateRun fast = test::RunInflate(stream, static_cast<int32_t>(stream.size()) + extra);
        InflateBmi2 = bmi2;
        InflateSettleEachSymbol = false;
        ASSERT_TRUE(test::SameEffects(fast, exact)) << i << " (" << variant.name << ")";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Decoders of their own

// An entry read from and written to memory that belongs to it alone: the streams find it from
// the EntryState they are handed, with no process-wide pointer.
struct OwnEntry {
  EntryState entry;  // first: the streams' EntryState& is this object
  const Bytes* archive;
  size_t position;
  Bytes output;
};
static_assert(std::is_standard_layout_v<OwnEntry>, "the entry is the object's address");

uint32_t ReadOwn(EntryState& entry, void* buffer, uint32_t count) {
  OwnEntry& own = reinterpret_cast<OwnEntry&>(entry);
  const size_t n = std::min<size_t>(count, own.archive->size() - own.position);
  std::memcpy(buffer, own.archive->data() + own.position, n);
  own.position += n;
  return static_cast<uint32_t>(n);
}

uint32_t WriteOwn(EntryState& entry, const void* buffer, uint32_t count) {
  OwnEntry& own = reinterpret_cast<OwnEntry&>(entry);
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  own.output.insert(own.output.end(), bytes, bytes + count);
  return count;
}

// Four threads decode the same entries at once, each with a decoder, entries and keys of its
// own: dynamic blocks of zlib, fixed blocks, stored blocks, and an encrypted entry. Any state
// the decoders shared would mix their outputs or their key streams.
TEST_F(InflateTest, DecodersOfTheirOwnRunOnThreadsAtOnce) {
  std::mt19937 rng(3);
  Bytes text;
  const char* words[] = {"north ", "south ", "east ", "west\n", "river ", "hill "};
  while (text.size() < 200000) {
    const char* w = words[rng() % 6];
    text.insert(text.end(), w, w + std::strlen(w));
    if (rng() % 40 == 0) text.push_back(static_cast<uint8_t>(rng()));
  }
  struct Case {
    Bytes archive;
    Bytes plain;
    bool encrypted;
  };
  std::vector<Case> cases;
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    cases.push_back({test::ZlibRaw(text, 9, strategy), text, false});
  }
  BitWriter stored;
  stored.Stored(true, Pattern(50000));
  cases.push_back({stored.Finish(), Pattern(50000), false});
  cases.push_back({test::Enciphered(cases[0].archive, "thread keys"), text, true});
  ZipKeyState startKeys;
  InitKeys("thread keys", 11);
  startKeys = ZipKeys;

  constexpr int Threads = 4;
  constexpr int Rounds = 6;
  int failures[Threads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      InflateState decoder = {};
      for (int round = 0; round < Rounds; ++round) {
        for (size_t i = 0; i < cases.size(); ++i) {
          const Case& c = cases[(i + static_cast<size_t>(t)) % cases.size()];
          ZipKeyState keys = startKeys;
          OwnEntry own = {};
          own.entry.LocalHeader.Flags = c.encrypted ? FlagEncrypted : 0;
          own.entry.LocalHeader.UncompressedSize = 0xFFFFFFFFu;
          own.entry.BytesRemaining = static_cast<int32_t>(c.archive.size());
          own.entry.RunningCrc = 0xFFFFFFFFu;
          own.entry.Keys = &keys;
          own.entry.Io = {ReadOwn, WriteOwn};
          own.archive = &c.archive;
          InflateEntry(decoder, own.entry);
          if (own.output != c.plain || (own.entry.RunningCrc ^ 0xFFFFFFFFu) != Crc(c.plain)) ++failures[t];
        }
      }
      ReleaseInflateBuffers(decoder);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------------------------------------
// Encrypted entries

TEST_F(InflateTest, DecryptsAndDecodesAnEntryMadeByZipWithAPassword) {
  char dir[] = "/tmp/sfx-inflate-zip-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  Bytes plain;
  for (int i = 0; i < 100000; ++i) plain.push_back(static_cast<uint8_t>("lorem ipsum dolor "[i % 18] + i / 9000));
  {
    std::ofstream f(folder + "/data.txt", std::ios::binary);
    f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  ASSERT_EQ(std::system(("cd '" + folder + "' && zip -q -9 -P 'open sesame' a.zip data.txt").c_str()), 0);
  std::ifstream f(folder + "/a.zip", std::ios::binary);
  Bytes zip((std::istreambuf_iterator<char>(f)), {});
  std::system(("rm -rf '" + folder + "'").c_str());

  LocalHeaderRecord header;
  std::memcpy(&header, zip.data(), sizeof header);
  const uint16_t flags = header.Flags;  // copies: the record's fields are unaligned
  const uint16_t method = header.Method;
  const uint32_t compressedSize = header.CompressedSize;
  const uint32_t crc = header.Crc32;
  ASSERT_EQ(flags & FlagEncrypted, FlagEncrypted);
  ASSERT_EQ(method, 8);
  const size_t data = sizeof header + header.NameLength + header.ExtraLength;
  // Streamed sizes live in the central directory; zip -P from a file writes them here too.
  ASSERT_GT(compressedSize, 12u);
  uint8_t block[24];
  std::memcpy(block + 12, zip.data() + data, 12);
  uint32_t modTimeDate = header.ModTime | uint32_t{header.ModDate} << 16;
  ASSERT_TRUE(CheckPassword(block, 12, flags, crc, modTimeDate, "open sesame", 11));
  test::InflateSetup setup{static_cast<int32_t>(compressedSize - 12)};
  setup.flags = flags;
  setup.offset = data + 12;
  test::InflateRun run = test::RunInflate(zip, setup);
  EXPECT_TRUE(run.output == plain);
  EXPECT_EQ(run.crc, crc);
  EXPECT_EQ(run.bytesRemaining, 0);
}

}  // namespace
}  // namespace sfx
