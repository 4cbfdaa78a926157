/*
 * Checks the cipher against archives written by the zip and 7z command-line tools, then against
 * its own enciphering and single-byte steps. For the archives, a small ZIP reader extracts the
 * first entry, CheckPassword consumes its 12-byte encryption header, and the data is deciphered
 * from the keys that call leaves behind, inflated where needed and compared with the input.
 * ZipKeys is shared by the tests, so each one sets it, directly or through a password, before
 * relying on it. The CRC table is built once, before the first test.
 */
#include "integrity/zipcrypto.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "integrity/crc32.h"

namespace sfx {
namespace {

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The top byte is widened to unsigned before its shift: as an int, a value of 0x80 or more would
// reach the sign bit. The other three stay below 2^24.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The first entry of a ZIP made by Info-ZIP zip: flags and time from its local header, sizes and
// CRC from the central directory (a streamed entry has zeros in its local header).
struct FirstEntry {
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t modTimeDate = 0;
  uint32_t crc = 0;
  std::vector<uint8_t> data;  // encryption header followed by the entry's data
};

FirstEntry ParseFirstEntry(const std::vector<uint8_t>& zip) {
  FirstEntry entry;
  // The end record is 22 bytes when the archive has no comment, so it is reached by stepping back
  // from the end of the file instead of searching for its signature.
  const uint8_t* eocd = zip.data() + zip.size() - 22;
  EXPECT_EQ(Le32(eocd), 0x06054B50u);
  const uint8_t* central = zip.data() + Le32(eocd + 16);
  EXPECT_EQ(Le32(central), 0x02014B50u);
  entry.crc = Le32(central + 16);
  uint32_t compressed = Le32(central + 20);
  const uint8_t* local = zip.data() + Le32(central + 42);
  EXPECT_EQ(Le32(local), 0x04034B50u);
  entry.flags = Le16(local + 6);
  entry.method = Le16(local + 8);
  // Time and date are read as one value: the time is the low half, so its high byte lies in bits
  // 8..15, where CheckPassword looks for it.
  entry.modTimeDate = Le32(local + 10);
  // The name and extra field follow the 30 fixed bytes. Their lengths come from the local header,
  // because the central directory's extra field may differ in length. A 9-byte name and a 28-byte
  // extra field put the data at offset 67.
  const uint8_t* data = local + 30 + Le16(local + 26) + Le16(local + 28);
  entry.data.assign(data, data + compressed);
  return entry;
}

std::vector<uint8_t> InflateRaw(const std::vector<uint8_t>& in, size_t expected) {
  // The spare byte lets a stream that is one byte too long finish and show up as a wrong size; a
  // longer one fails the Z_STREAM_END check.
  std::vector<uint8_t> out(expected + 1);
  z_stream z{};
  // Negative window bits select raw deflate, as ZIP stores it, without zlib's header and checksum;
  // 15 allows the full 32 KB window.
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

class ZipCryptoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AllocateCrcTable();
  }

  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it picked.
    char pattern[] = "/tmp/sfx-zipcrypto-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string dir_;
};

// Repeated words give deflate something to compress, and the occasional random byte brings in
// values outside the text. The fixed seed makes each run produce the same data, and the last word
// is cut so that the size is exact.
std::vector<uint8_t> SampleData(size_t size) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(size);
  const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "epsilon "};
  size_t at = 0;
  while (at < size) {
    const char* w = words[rng() % 5];
    for (size_t i = 0; w[i] && at < size; ++i) data[at++] = static_cast<uint8_t>(w[i]);
    if (rng() % 7 == 0 && at < size) data[at++] = static_cast<uint8_t>(rng());
  }
  return data;
}

// Archives made by Info-ZIP zip -P (which always sets flags bit 3: the check byte is the time's
// high byte) and by 7z with ZipCrypto (bit 3 clear: the check byte is the CRC's high byte),
// stored and deflated, from a file and from a pipe, and a password of 79 characters.
TEST_F(ZipCryptoTest, DecryptsArchivesMadeByInfoZipAnd7z) {
  struct Case {
    const char* name;
    const char* command;  // %s: password; run in the test folder, input.txt -> out.zip
    std::string password;
    bool bit3;
    uint16_t method;
  };
  // In the pipe case, -fz- keeps Zip64 records out of the streamed archive; ParseFirstEntry reads
  // only the 32-bit sizes and offsets.
  const Case cases[] = {
      {"zip stored", "zip -q -0 -P '%s' out.zip input.txt", "secret", true, 0},
      {"zip deflated", "zip -q -9 -P '%s' out.zip input.txt", "secret", true, 8},
      {"zip pipe", "cat input.txt | zip -q -fz- -6 -P '%s' out.zip -", "pw", true, 8},
      {"zip long password", "zip -q -6 -P '%s' out.zip input.txt", std::string(79, 'k'), true, 8},
      {"7z stored", "7z a -bd -tzip -mem=ZipCrypto -mx0 -p'%s' out.zip input.txt >/dev/null",
       "pw7", false, 0},
      {"7z deflated", "7z a -bd -tzip -mem=ZipCrypto -mx9 -p'%s' out.zip input.txt >/dev/null",
       "pw7", false, 8},
  };
  const std::vector<uint8_t> plain = SampleData(50000);
  {
    std::ofstream out(dir_ + "/input.txt", std::ios::binary);
    out.write(reinterpret_cast<const char*>(plain.data()), plain.size());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zip = dir_ + "/out.zip";
    // Both tools update an archive that already exists, so the previous case's file has to go
    // first.
    std::remove(zip.c_str());
    char command[512];
    std::snprintf(command, sizeof command, c.command, c.password.c_str());
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + command).c_str()), 0);
    FirstEntry entry = ParseFirstEntry(ReadAll(zip));
    ASSERT_EQ(entry.flags & 1, 1);
    ASSERT_EQ((entry.flags & 8) != 0, c.bit3);
    ASSERT_EQ(entry.method, c.method);
    ASSERT_GE(entry.data.size(), 12u);

    // Twice the header length: CheckPassword reads the cipher header from bytes 12..23 and writes
    // the plain one to 0..11. The single copy below serves all 17 calls because the second half
    // stays as it is.
    uint8_t block[24];
    std::memcpy(block + 12, entry.data.data(), 12);
    int wrongAccepted = 0;
    for (int i = 0; i < 16; ++i) {
      std::string wrong = "wrong" + std::to_string(i);
      wrongAccepted += CheckPassword(block, 12, entry.flags, entry.crc, entry.modTimeDate,
                                     wrong.data(), static_cast<int32_t>(wrong.size()));
    }
    EXPECT_LE(wrongAccepted, 3);  // one byte is checked: about 1 in 256 passes
    EXPECT_EQ(std::memcmp(block + 12, entry.data.data(), 12), 0) << "second half was written";

    // The right password comes last: the loop below continues from the ZipKeys this call leaves,
    // already past the 12 header bytes.
    ASSERT_TRUE(CheckPassword(block, 12, entry.flags, entry.crc, entry.modTimeDate,
                              c.password.data(), static_cast<int32_t>(c.password.size())));
    std::vector<uint8_t> data(entry.data.begin() + 12, entry.data.end());
    for (uint8_t& b : data) {
      b ^= DecryptByte();
      // By now b holds the plain byte, which is what the keys must take.
      UpdateKeys(b);
    }
    if (c.method == 8) data = InflateRaw(data, plain.size());
    EXPECT_EQ(data, plain);
  }
}

// Enciphers `plain` as the packer does, from the keys of `password`.
std::vector<uint8_t> Encipher(const char* password, const std::vector<uint8_t>& plain) {
  // The keys are local, so enciphering leaves ZipKeys alone and cannot help the deciphering that
  // follows.
  ZipKeyState keys = KeysOfPassword(password, static_cast<int32_t>(std::strlen(password)));
  std::vector<uint8_t> out = plain;
  EncipherBuffer(&keys, out.data(), out.size());
  return out;
}

TEST_F(ZipCryptoTest, WhatThePackerEnciphersTheInstallerDeciphersWithTheRightPasswordOnly) {
  std::vector<uint8_t> plain(70000);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + i / 300);
  plain[11] = 0x5C;  // the check byte: the CRC's high byte below
  const std::vector<uint8_t> cipher = Encipher("segreto", plain);
  ASSERT_NE(cipher, plain);
  uint8_t block[24] = {};
  std::memcpy(block + 12, cipher.data(), 12);
  // The first 12 bytes of plain play the header. Flags 0 selects the CRC, and 0x5C000000 >> 24
  // equals plain[11].
  ASSERT_TRUE(CheckPassword(block, 12, 0, 0x5C000000u, 0, "segreto", 7));
  std::vector<uint8_t> data(cipher.begin() + 12, cipher.end());
  DecryptBuffer(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + 12));
  std::memcpy(block + 12, cipher.data(), 12);
  // A wrong password can pass the one-byte check by chance, so the test fails only if the whole
  // header also comes out right.
  EXPECT_FALSE(CheckPassword(block, 12, 0, 0x5C000000u, 0, "segreta", 7) &&
               std::equal(block, block + 12, plain.begin()));
}

// The check byte is the last header byte; which field it is compared with depends on bit 3 only.
TEST_F(ZipCryptoTest, CheckByteComesFromTimeWithBit3AndFromCrcWithout) {
  const char password[] = "abc";
  std::vector<uint8_t> header = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xA7};
  std::vector<uint8_t> cipher = Encipher(password, header);
  struct Case {
    uint16_t flags;
    uint32_t crc;
    uint32_t modTimeDate;
    bool expected;
  };
  // In the third case 0xA7 sits in bits 16..23 of the CRC, so the check byte meets 0x00 and fails;
  // the matching time is not consulted because bit 3 is clear. The last case shows that bit 0
  // plays no part.
  const Case cases[] = {
      {0x0000, 0xA7000000u, 0x00000000u, true},
      {0x0000, 0xA7FFFFFFu, 0xFFFFA7FFu, true},
      {0x0000, 0x00A70000u, 0x0000A700u, false},
      {0x0008, 0x00000000u, 0x0000A700u, true},
      {0x0008, 0xA7000000u, 0x12340000u, false},
      {0x0008, 0x00000000u, 0xA7A7A700u, true},  // the date half never matters
      {0x0009, 0x00000000u, 0xFFFFA7FFu, true},
  };
  for (const Case& c : cases) {
    uint8_t block[24] = {};
    std::memcpy(block + 12, cipher.data(), 12);
    EXPECT_EQ(CheckPassword(block, 12, c.flags, c.crc, c.modTimeDate, password, 3), c.expected)
        << std::hex << c.flags << " " << c.crc << " " << c.modTimeDate;
    // The header is deciphered before the check byte is compared, so it comes out right in the
    // refused cases too.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 12), header);
  }
}

// The buffer form continues the key stream exactly as the one-byte steps do, across calls of any
// size.
TEST_F(ZipCryptoTest, DecryptBufferMatchesTheByteSteps) {
  std::mt19937 rng(5);
  std::vector<uint8_t> cipher(5000);
  for (auto& b : cipher) b = static_cast<uint8_t>(rng());
  InitKeys("key", 3);
  std::vector<uint8_t> expected = cipher;
  for (uint8_t& b : expected) {
    b ^= DecryptByte();
    UpdateKeys(b);
  }
  // Saved before InitKeys restarts the stream, to compare the final keys as well as the bytes.
  const ZipKeyState after = ZipKeys;
  InitKeys("key", 3);
  std::vector<uint8_t> data = cipher;
  size_t at = 0;
  // The positive pieces add up to 5000, the whole buffer; 0 and -5 must leave both data and keys
  // unchanged.
  for (int32_t piece : {0, 1, 7, 100, -5, 4000, 892}) {
    DecryptBuffer(data.data() + at, piece);
    if (piece > 0) at += static_cast<size_t>(piece);
  }
  ASSERT_EQ(at, data.size());
  EXPECT_EQ(data, expected);
  EXPECT_EQ(ZipKeys.Key0, after.Key0);
  EXPECT_EQ(ZipKeys.Key1, after.Key1);
  EXPECT_EQ(ZipKeys.Key2, after.Key2);
}

TEST_F(ZipCryptoTest, EmptyPasswordFailsAndLeavesKeysAlone) {
  // Values that neither a reset nor a password start would give, so any write to the keys shows.
  ZipKeys = {1, 2, 3};
  uint8_t block[24] = {};
  EXPECT_FALSE(CheckPassword(block, 12, 0, 0, 0, "", 0));
  EXPECT_EQ(ZipKeys.Key0, 1u);
  EXPECT_EQ(ZipKeys.Key1, 2u);
  EXPECT_EQ(ZipKeys.Key2, 3u);
}

TEST_F(ZipCryptoTest, InitKeysStartsFromTheFixedKeysAndFeedsEveryByte) {
  InitKeys("", 0);
  EXPECT_EQ(ZipKeys.Key0, 0x12345678u);
  EXPECT_EQ(ZipKeys.Key1, 0x23456789u);
  EXPECT_EQ(ZipKeys.Key2, 0x34567890u);
  std::string password(79, 'x');
  password[78] = 'y';
  // Stops one byte short; a single UpdateKeys with the last character must then give the same keys
  // as all 79 bytes at once, which shows that a long password is not cut.
  InitKeys(password.data(), 78);
  ZipKeyState without = ZipKeys;
  UpdateKeys('y');
  ZipKeyState expected = ZipKeys;
  InitKeys(password.data(), 79);
  EXPECT_NE(without.Key0, ZipKeys.Key0);
  EXPECT_EQ(expected.Key0, ZipKeys.Key0);
  EXPECT_EQ(expected.Key1, ZipKeys.Key1);
  EXPECT_EQ(expected.Key2, ZipKeys.Key2);
}

}  // namespace
}  // namespace sfx
