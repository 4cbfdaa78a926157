// The decoder against streams made by real encoders: zlib (levels 0-9, every strategy),
// libdeflate (levels 1-12) and zopfli, on generated inputs of many kinds and sizes.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "format/zip_format.h"
#include "inflate/SFXinflt.h"
#include "inflate/inflate_state.h"
#include "inflate/test_entry_streams.h"
#include "inflate/test_zlib.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// Draws words until the size is reached and cuts the last one short, so the result has exactly
// size bytes. The same size and seed give the same bytes on each run, so a failure can be
// repeated.
Bytes Text(size_t size, uint32_t seed) {
  static const char* words[] = {"the ",   "installer ", "copies ", "every ", "file ",  "into ",
                                "folder ", "and ",      "checks ", "its ",   "CRC. ", "A ",
                                "licence ", "is ",      "shown ",  "first.\n", "Setup ", "of "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    while (*w && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
  }
  return out;
}

// Structured binary: records of small integers, offsets and some noise, like an executable.
Bytes Binary(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  // Only grows, by 0 to 63 a step, so successive addresses mostly share their upper bytes and give
  // the encoders short matches.
  uint32_t address = 0x401000;
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: out.push_back(0x8B); out.push_back(static_cast<uint8_t>(rng() % 8)); break;
      case 1:
        address += rng() % 64;
        // Low byte first.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(address >> (8 * i)));
        break;
      // Adds 0 to 11 zeros; a draw of 0 adds nothing and the loop simply goes round again.
      case 2: out.insert(out.end(), rng() % 12, 0); break;
      default: out.push_back(static_cast<uint8_t>(rng())); break;
    }
  }
  // The last record may run past the size, by up to 10 bytes for a run of zeros, and is cut here.
  out.resize(size);
  return out;
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The period must not be 0. Period 1 gives only 'a', so matches at distance 1 overlap their own
// output; period 3 gives "abcabc".
Bytes Repetitive(size_t size, uint32_t period) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>('a' + i % period);
  return out;
}

// The result is a raw Deflate stream without header or checksum, as the decoder expects.
// libdeflate returns 0 when the output does not fit, and even an empty input compresses to at
// least one byte, so 0 is a failure.
Bytes Libdeflate(const Bytes& in, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  EXPECT_GT(n, 0u);
  out.resize(n);
  return out;
}

// Runs the zopfli command, which must be on the path; it writes the raw stream beside its input as
// in.deflate, so removing the folder clears both.
Bytes Zopfli(const Bytes& in) {
  char dir[] = "/tmp/sfx-zopfli-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/in";
  {
    // The inner scope closes the file, and so flushes it, before zopfli reads it.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
  }
  EXPECT_EQ(std::system(("zopfli --i3 --deflate '" + path + "'").c_str()), 0);
  std::ifstream f(path + ".deflate", std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(f)), {});
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return out;
}

class EncodersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    AllocateCrcTable();
  }

  // A failed ASSERT leaves only this helper, so the calling test goes on with its next stream; the
  // text in what tells which one failed. Sizes are compared first, and contents as a plain truth
  // value, so that a mismatch does not print whole buffers.
  static void ExpectDecodes(const Bytes& input, const Bytes& stream, const std::string& what) {
    test::InflateRun run = test::RunInflate(stream);
    ASSERT_EQ(run.output.size(), input.size()) << what;
    ASSERT_TRUE(run.output == input) << what;
    ASSERT_EQ(run.crc, crc32(0, input.data(), static_cast<uInt>(input.size()))) << what;
    // Output goes out in whole windows and one final partial window.
    for (size_t i = 0; i + 1 < run.writeSizes.size(); ++i) ASSERT_EQ(run.writeSizes[i], 32768u) << what;
    // The empty input causes no write at all. 65536 bytes give two writes of 32768, and 65537 a
    // third of one byte.
    if (!run.writeSizes.empty()) {
      ASSERT_GT(run.writeSizes.back(), 0u) << what;
    }
    // Bytes left over would mean that decoding stopped before the end of the stream.
    ASSERT_EQ(run.bytesRemaining, 0) << what;
  }
};

struct Input {
  std::string name;
  Bytes data;
};

std::vector<Input> Inputs() {
  std::vector<Input> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"text 1k", Text(1000, 1)},
      {"binary 20k", Binary(20000, 2)},
      {"random 5k", Random(5000, 3)},
      {"same byte 100k", Repetitive(100000, 1)},
      {"period 3 40k", Repetitive(40000, 3)},
  };
  // One below, at and one above one and two output chunks, where a flush falls on or beside the
  // last byte.
  for (size_t size : {32767u, 32768u, 32769u, 65535u, 65536u, 65537u}) {
    inputs.push_back({"text " + std::to_string(size), Text(size, static_cast<uint32_t>(size))});
  }
  // One byte more than a stored block can hold, so storing it takes at least two blocks.
  inputs.push_back({"random 65536", Random(65536, 4)});
  inputs.push_back({"binary 65537", Binary(65537, 5)});
  return inputs;
}

// 15 inputs, 5 strategies and 10 levels make 750 streams. Level 0 gives stored blocks and Z_FIXED
// keeps dynamic codes out, so each block type occurs.
TEST_F(EncodersTest, DecodesEveryZlibLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const Input& input : Inputs()) {
    for (int strategy : strategies) {
      for (int level = 0; level <= 9; ++level) {
        ExpectDecodes(input.data, test::ZlibRaw(input.data, level, strategy),
                      input.name + " zlib level " + std::to_string(level) + " strategy " +
                          std::to_string(strategy));
      }
    }
  }
}

TEST_F(EncodersTest, DecodesEveryLibdeflateLevel) {
  for (const Input& input : Inputs()) {
    for (int level = 1; level <= 12; ++level) {
      ExpectDecodes(input.data, Libdeflate(input.data, level),
                    input.name + " libdeflate level " + std::to_string(level));
    }
  }
}

TEST_F(EncodersTest, DecodesZopfli) {
  for (const Input& input : Inputs()) {
    // Exactly 40000 bytes still pass, which leaves 9 of the 15 inputs, among them the texts around
    // one output chunk.
    if (input.data.size() > 40000) continue;  // zopfli is slow; the small inputs cover it
    ExpectDecodes(input.data, Zopfli(input.data), input.name + " zopfli");
  }
}

// 3 MiB are 96 output chunks, so the history is moved down many times within one entry.
TEST_F(EncodersTest, DecodesSeveralMebibytes) {
  Bytes text = Text(3 << 20, 9);
  Bytes binary = Binary(2 << 20, 10);
  ExpectDecodes(text, test::ZlibRaw(text, 9, Z_DEFAULT_STRATEGY), "text zlib 9");
  ExpectDecodes(text, Libdeflate(text, 6), "text libdeflate 6");
  ExpectDecodes(binary, test::ZlibRaw(binary, 1, Z_DEFAULT_STRATEGY), "binary zlib 1");
  ExpectDecodes(binary, Libdeflate(binary, 12), "binary libdeflate 12");
}

// The decoder deciphers an encrypted entry's input while it decodes, a little ahead of where it
// reads, on the fast path, and byte by byte on the exact path. Neither may change what is
// decoded, nor any read or write: an enciphered stream gives, on both paths, what its plain
// form gives, whole, with bytes after its end, or cut short.
TEST_F(EncodersTest, EncipheredStreamsDecodeAsTheirPlainFormOnBothPaths) {
  const char password[] = "n0t-so-secret";
  // Leaves out the terminating zero: 13 characters.
  const int32_t passwordLength = static_cast<int32_t>(sizeof password - 1);
  std::vector<Input> inputs = Inputs();
  // Stored at level 0 this exceeds 300,000 bytes, so the input buffer of 32,768 is filled at least
  // ten times and deciphering crosses those refills.
  inputs.push_back({"binary 300k", Binary(300000, 11)});
  for (const Input& input : inputs) {
    for (int level : {0, 1, 9}) {
      for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        Bytes plain = test::ZlibRaw(input.data, level, strategy);
        const int32_t size = static_cast<int32_t>(plain.size());
        // Added after size was taken, so size still counts the stream alone, and before
        // enciphering, because the key stream runs on through these bytes.
        for (int k = 0; k < 10; ++k) plain.push_back(static_cast<uint8_t>(0x5A + 37 * k));
        const Bytes enciphered = test::Enciphered(plain, password);
        // The stream exactly, with the ten bytes after it, and cut in half.
        for (int32_t compressedSize : {size, size + 10, size / 2}) {
          const std::string what = input.name + " level " + std::to_string(level) + " strategy " +
                                   std::to_string(strategy) + " size " + std::to_string(compressedSize);
          const test::InflateRun reference = test::RunInflate(plain, compressedSize);
          for (bool fast : {true, false}) {
            InflateFastPath = fast;
            // Deciphering advances the keys with each byte, so every run must start from fresh
            // ones.
            InitKeys(password, passwordLength);
            test::InflateSetup setup{compressedSize};
            setup.flags = FlagEncrypted;
            const test::InflateRun run = test::RunInflate(enciphered, setup);
            // The flag is shared by the whole process. It is restored before the assertion, which
            // would otherwise leave the test with the fast path off.
            InflateFastPath = true;
            ASSERT_TRUE(test::SameEffects(run, reference)) << what << (fast ? " fast" : " exact");
          }
          // A halved stream has no known output to compare with. Here the reference itself is held
          // against the input, so that runs which agree on wrong bytes do not pass.
          if (compressedSize == size) {
            ASSERT_TRUE(reference.output == input.data) << what;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace sfx
