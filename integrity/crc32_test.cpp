#include "integrity/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sfx {
namespace {

class Crc32Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AllocateCrcTable();
  }

  static std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
  }

  static uint32_t Finish(const uint8_t* data, int32_t count) {
    uint32_t reg = 0xFFFFFFFFu;
    UpdateCrc(data, count, &reg);
    return reg ^ 0xFFFFFFFFu;
  }
};

TEST_F(Crc32Test, TableHasZeroAndGeneratorAtTheirPlaces) {
  EXPECT_EQ(CrcTable[0], 0u);
  EXPECT_EQ(CrcTable[128], 0xEDB88320u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

TEST_F(Crc32Test, AllocateKeepsTheTableThatExistsAndReleaseLeavesNone) {
  uint32_t* const kept = CrcTable;
  AllocateCrcTable();
  EXPECT_EQ(CrcTable, kept);
  ReleaseCrcTable();
  EXPECT_EQ(CrcTable, nullptr);
  AllocateCrcTable();
  ASSERT_NE(CrcTable, nullptr);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

// Published check values of this CRC-32 (ISO 3309, ITU-T V.42, ZIP).
TEST_F(Crc32Test, KnownCheckValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string(32, '\0'), 0x190A55ADu},
      {std::string(32, '\xFF'), 0xFF6CAB0Bu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Finish(reinterpret_cast<const uint8_t*>(c.text.data()), static_cast<int32_t>(c.text.size())), c.crc)
        << c.text.size();
  }
}

TEST_F(Crc32Test, EmptyOrNegativeCountChangesNothing) {
  uint8_t byte = 0x5A;
  for (int32_t count : {0, -1, -32768, INT32_MIN}) {
    uint32_t reg = 0x12345678u;
    UpdateCrc(&byte, count, &reg);
    EXPECT_EQ(reg, 0x12345678u) << count;
  }
  EXPECT_EQ(Finish(&byte, 0), 0u);
}

// The one-byte step, as the decryption keys use it, is the same CRC: byte by byte over random
// buffers it reaches zlib's value.
TEST_F(Crc32Test, CrcByteStepsGiveZlibsCrc) {
  for (uint32_t seed : {4u, 5u, 6u}) {
    const std::vector<uint8_t> data = RandomBytes(1000 + seed, seed);
    uint32_t reg = 0xFFFFFFFFu;
    for (uint8_t b : data) reg = CrcByte(b, reg);
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, crc32(0, data.data(), static_cast<uInt>(data.size()))) << seed;
  }
}

// Every length and alignment up to a few hundred bytes, then larger buffers: any split of the
// work inside UpdateCrc must agree with zlib.
TEST_F(Crc32Test, MatchesZlibOnEverySizeAndAlignment) {
  std::vector<uint8_t> data = RandomBytes(70000, 1);
  for (int32_t offset = 0; offset < 16; ++offset) {
    for (int32_t size = 0; size < 300; ++size) {
      ASSERT_EQ(Finish(data.data() + offset, size),
                crc32(0, data.data() + offset, static_cast<uInt>(size)))
          << offset << " " << size;
    }
  }
  for (int32_t size : {1023, 1024, 4095, 32767, 32768, 32769, 65536, 69990}) {
    EXPECT_EQ(Finish(data.data() + 3, size), crc32(0, data.data() + 3, static_cast<uInt>(size)))
        << size;
  }
}

// Both folding widths the processor runs, over lengths on each side of every step of the wider
// one (128 bytes folded at once, then 16, then the table) and every alignment.
TEST_F(Crc32Test, EveryFoldingWidthMatchesZlib) {
  const bool wide = CrcWideFolding;
  std::vector<uint8_t> data = RandomBytes(70000, 4);
  for (bool setting : {false, wide}) {
    CrcWideFolding = setting;
    for (int32_t offset = 0; offset < 32; ++offset) {
      for (int32_t size = 100; size < 700; ++size) {
        ASSERT_EQ(Finish(data.data() + offset, size), crc32(0, data.data() + offset, static_cast<uInt>(size)))
            << setting << " " << offset << " " << size;
      }
    }
    for (int32_t size : {32768, 32768 + 127, 65536 + 15, 69990}) {
      EXPECT_EQ(Finish(data.data() + 1, size), crc32(0, data.data() + 1, static_cast<uInt>(size)))
          << setting << " " << size;
    }
  }
  CrcWideFolding = wide;
}

TEST_F(Crc32Test, SplitCallsGiveTheSameRegisterAsOneCall) {
  std::vector<uint8_t> data = RandomBytes(100000, 2);
  const uint32_t whole = Finish(data.data(), static_cast<int32_t>(data.size()));
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    uint32_t reg = 0xFFFFFFFFu;
    size_t at = 0;
    while (at < data.size()) {
      size_t piece = std::min<size_t>(data.size() - at, rng() % 5000);
      UpdateCrc(data.data() + at, static_cast<int32_t>(piece), &reg);
      at += piece;
    }
    ASSERT_EQ(reg ^ 0xFFFFFFFFu, whole);
  }
}

}  // namespace
}  // namespace sfx
