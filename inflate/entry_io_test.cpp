// Entry I/O: deciphering reads, writes bounded by the entry's declared size, and the decoder
// stopping at that bound on a stream that inflates far past it.
#include "inflate/entry_io.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "inflate/inflate_state.h"
#include "inflate/test_bit_writer.h"
#include "inflate/test_entry_streams.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

class EntryIoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AllocateCrcTable();
  }
};

uint32_t Crc(const uint8_t* data, size_t size) { return crc32(0, data, static_cast<uInt>(size)); }

TEST_F(EntryIoTest, ReadsDecipherInFileOrderAcrossChunks) {
  std::mt19937 rng(5);
  Bytes plain(1000);
  for (uint8_t& b : plain) b = static_cast<uint8_t>(rng());
  test::MemoryStreams streams;
  streams.archive = test::Enciphered(plain, "key");
  test::UseMemoryStreams use(streams);
  LocalHeader = {};
  LocalHeader.Flags = FlagEncrypted;
  InitKeys("key", 3);
  Bytes got(plain.size() + 10);
  int32_t at = 0;
  for (int32_t piece : {1, 300, 0, 699, 10}) at += ReadEntryInput(got.data() + at, piece);
  EXPECT_EQ(at, 1000);
  got.resize(static_cast<size_t>(at));
  EXPECT_EQ(got, plain);
}

// Each case: the declared size, the sizes of the writes, what each must return, and the bytes
// that reach the file. The data written is the same pattern throughout, so a CRC over what was
// written would match; only an entry that kept within its size may pass its check.
TEST_F(EntryIoTest, WritesStopAtTheDeclaredSize) {
  struct Case {
    const char* name;
    uint32_t declared;
    std::vector<int32_t> writes;
    std::vector<bool> accepted;
    size_t written;
    bool passes;
  };
  const Case cases[] = {
      {"one write of the declared size", 10, {10}, {true}, 10, true},
      {"writes that add up to the declared size", 10, {4, 0, 6}, {true, true, true}, 10, true},
      {"a write that passes the size is cut and fails the entry", 10, {4, 7}, {true, false}, 10, false},
      {"nothing is written once the size was passed", 10, {11, 1}, {false, false}, 10, false},
      {"an entry declared empty takes no byte", 0, {1}, {false}, 0, false},
      {"an entry declared empty with no write passes", 0, {}, {}, 0, true},
      {"a short entry fails only through its CRC", 10, {4}, {true}, 4, false},
  };
  Bytes data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::MemoryStreams streams;
    test::UseMemoryStreams use(streams);
    LocalHeader = {};
    LocalHeader.UncompressedSize = c.declared;
    LocalHeader.Crc32 = Crc(data.data(), c.declared);
    RunningCrc = 0xFFFFFFFFu;
    BeginEntryOutput();
    size_t at = 0;
    for (size_t i = 0; i < c.writes.size(); ++i) {
      EXPECT_EQ(WriteEntryOutput(data.data() + at, c.writes[i]), c.accepted[i]) << i;
      at += static_cast<size_t>(c.writes[i]);
    }
    EXPECT_EQ(streams.output, Bytes(data.begin(), data.begin() + static_cast<long>(c.written)));
    EXPECT_EQ((RunningCrc ^ 0xFFFFFFFFu) == LocalHeader.Crc32, c.passes);
  }
}

// An entry that declares 10 bytes whose data inflates to 200 MiB: 2-bit matches of 258 zeros.
// The decoder writes 10 bytes, fails the entry and stops within the first input chunk.
TEST_F(EntryIoTest, ABombStopsAtItsDeclaredSize) {
  test::BitWriter w;
  std::vector<int> literal(286, 0);
  literal[0] = 2;
  literal[256] = 2;
  literal[285] = 1;
  const std::vector<int> distance = {1};
  w.Header(true, 2).Bits(static_cast<uint32_t>(literal.size() - 257), 5).Bits(0, 5).Bits(19 - 4, 4);
  for (int j = 0; j < 19; ++j) w.Bits(CodeLengthOrder[j] < 16 ? 4 : 0, 3);
  for (int l : literal) w.Code(static_cast<uint32_t>(l), 4);
  w.Code(1, 4);
  const std::vector<uint32_t> codes = test::CanonicalCodes(literal);
  w.Code(codes[0], 2);
  constexpr size_t Inflated = size_t{200} << 20;
  for (size_t made = 1; made + 258 <= Inflated; made += 258) w.Code(codes[285], 1).Code(0, 1);
  w.Code(codes[256], 2);
  const Bytes stream = w.Finish();
  ASSERT_GT(stream.size(), 200000u);
  const uint8_t zeros[10] = {};

  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast path" : "exact path");
    InflateFastPath = fast;
    test::InflateSetup setup{static_cast<int32_t>(stream.size())};
    setup.declaredSize = 10;
    setup.declaredCrc = Crc(zeros, 10);
    test::InflateRun run = test::RunInflate(stream, setup);
    InflateFastPath = true;
    EXPECT_EQ(run.output, Bytes(10, 0));
    EXPECT_NE(run.crc, setup.declaredCrc);
    EXPECT_EQ(run.inputConsumed, InputChunkSize);
  }
}

}  // namespace
}  // namespace sfx
