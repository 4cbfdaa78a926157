/*
 * Compares the hash wrapper with an independent implementation, the sha256sum program, and then
 * with itself when the same input arrives in pieces.
 */
#include "tools/mksfx/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace sfx::mksfx {
namespace {

// Lower-case digits, two to a byte, match what sha256sum prints, so the results compare as
// strings.
std::string Hex(const Sha256Digest& d) {
  std::string out;
  char two[3];
  for (uint8_t b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    out += two;
  }
  return out;
}

// The digest as coreutils' sha256sum computes it.
std::string Sha256Sum(const std::string& data) {
  char path[] = "/tmp/mksfx-sha-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
  FILE* p = popen(("sha256sum " + std::string(path)).c_str(), "r");
  // Only the 64 digits are read, not the file name after them; the zeroed 65th byte ends the
  // string.
  char line[65] = {};
  EXPECT_EQ(std::fread(line, 1, 64, p), 64u);
  pclose(p);
  unlink(path);
  return line;
}

TEST(Sha256, DigestsMatchSha256sumAcrossBlockBoundaries) {
  std::string pattern;
  // i * 7 alone would repeat every 256 bytes; the added i / 256 makes byte 256 a 1 where byte 0 is
  // 0, so blocks differ.
  for (int i = 0; i < 300000; ++i) pattern += static_cast<char>(i * 7 + i / 256);
  // Lengths around the 55/56/64-byte padding edges, and one spanning many blocks.
  for (size_t length : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 300000}) {
    SCOPED_TRACE(length);
    const std::string data = pattern.substr(0, length);
    EXPECT_EQ(Hex(Sha256Of(data.data(), data.size())), Sha256Sum(data));
  }
}

TEST(Sha256, PiecewiseUpdatesGiveTheOneShotDigest) {
  std::string data(1000, 'q');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  const Sha256Digest whole = Sha256Of(data.data(), data.size());
  // Sizes just below, at and above the 64-byte block exercise partial buffering; 999 leaves one
  // byte for a second call.
  for (size_t piece : {1, 7, 63, 64, 65, 999}) {
    Sha256 h;
    for (size_t at = 0; at < data.size(); at += piece) {
      h.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    EXPECT_EQ(h.Finish(), whole) << piece;
  }
}

}  // namespace
}  // namespace sfx::mksfx
