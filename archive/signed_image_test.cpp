/*
 * Builds small executables with a certificate table, writes each to a temporary file and asks
 * CertificateTableFollows whether the table ends the file. A SignedFile is the recipe: Build turns
 * it into bytes, Accepted puts them on disk and runs the check, and the table of cases alters a
 * valid recipe. The check reads through the global ArchiveHandle, so Accepted opens it before the
 * call and resets it afterwards.
 */
#include "archive/signed_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "inflate/entry_io.h"
#include "platform/platform.h"

namespace sfx {
namespace {

// A file as signing leaves it: a PE header (e_lfanew 0x80) whose security directory points at a
// certificate table, the installer bytes up to the stored size, zero padding to 8 bytes, the
// table. Each case changes one thing.
struct SignedFile {
  bool pe32Plus = true;
  uint32_t storedSize = 4003;           // not a multiple of 8: the padding matters
  int64_t tableShift = 0;               // added to the table's start in the directory
  uint32_t tableSize = 1500;            // as the directory gives it
  uint32_t tableBytes = 1500;           // as the file holds it
  int32_t sizeChange = 0;               // bytes appended (> 0) or cut off (< 0) after signing
  // The security directory is entry 4, so the count must be at least 5; a count of 4 covers
  // entries 0 to 3.
  uint32_t directoryCount = 16;
  uint16_t optionalHeaderSize = 0;      // 0: the standard size
  uint32_t newHeader = 0x80;
  bool peSignature = true;
};

// Writes the low `width` bytes, lowest first, over bytes that must already exist: the string is
// not grown here, so storedSize has to reach past the headers.
void Put(std::string& bytes, size_t at, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

std::string Build(const SignedFile& f) {
  std::string bytes(f.storedSize, '\x11');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put(bytes, 0x3C, f.newHeader, 4);
  // The header stays at 0x80 whatever newHeader says, so that case changes the pointer alone.
  const size_t pe = 0x80, optional = pe + 24;
  const size_t directories = optional + (f.pe32Plus ? 112 : 96);
  Put(bytes, pe, f.peSignature ? 0x00004550u : 0x464C457Fu, 4);
  // The standard size covers 16 directories of 8 bytes: 112 + 128 = 240 for PE32+, 96 + 128 = 224
  // for PE32.
  Put(bytes, pe + 20, f.optionalHeaderSize ? f.optionalHeaderSize : uint32_t(directories - optional + 16 * 8), 2);
  Put(bytes, optional, f.pe32Plus ? 0x20B : 0x10B, 2);
  Put(bytes, directories - 4, f.directoryCount, 4);
  // 4003 becomes 4008, and with 1500 table bytes the file ends at 5508.
  const uint32_t padded = (f.storedSize + 7) / 8 * 8;
  Put(bytes, directories + 4 * 8, uint32_t(int64_t(padded) + f.tableShift), 4);
  Put(bytes, directories + 4 * 8 + 4, f.tableSize, 4);
  bytes.resize(padded, '\0');
  bytes += std::string(f.tableBytes, '\x30');
  if (f.sizeChange > 0) bytes += std::string(size_t(f.sizeChange), '\0');
  // With no table, cutting 8 from 4008 leaves 4000, below the stored 4003.
  if (f.sizeChange < 0) bytes.resize(bytes.size() - size_t(-f.sizeChange));
  return bytes;
}

bool Accepted(const SignedFile& f) {
  char path[] = "/tmp/sfxkit-signed-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  const std::string bytes = Build(f);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  ArchiveHandle = CreateFileA(path, GenericRead, FileShareRead, nullptr, OpenExisting, FileAttributeNormal,
                              InvalidHandleValue);
  EXPECT_NE(ArchiveHandle, InvalidHandleValue);
  const bool accepted = CertificateTableFollows(f.storedSize, GetFileSize(ArchiveHandle, nullptr));
  CloseHandle(ArchiveHandle);
  ArchiveHandle = InvalidHandleValue;
  unlink(path);
  return accepted;
}

TEST(CertificateTableFollows, AcceptsOnlyATableFromThePaddedStoredSizeToTheEnd) {
  const struct {
    const char* what;
    std::function<void(SignedFile&)> change;
    bool accepted;
  } cases[] = {
      {"PE32+ signed, stored size not on 8 bytes", [](SignedFile&) {}, true},
      {"PE32+ signed, stored size on 8 bytes", [](SignedFile& f) { f.storedSize = 4000; }, true},
      {"PE32 signed", [](SignedFile& f) { f.pe32Plus = false; }, true},
      {"a byte cut off the table", [](SignedFile& f) { f.sizeChange = -1; }, false},
      {"a byte appended after the table", [](SignedFile& f) { f.sizeChange = 1; }, false},
      {"the table starts at the stored size, unpadded", [](SignedFile& f) { f.tableShift = -5; }, false},
      {"the table starts 8 bytes late", [](SignedFile& f) { f.tableShift = 8; }, false},
      {"an empty table and bytes after the stored size",
       [](SignedFile& f) { f.tableSize = 0; }, false},
      {"the table ends before the end of the file",
       [](SignedFile& f) { f.tableSize = 1000; }, false},
      {"no PE signature", [](SignedFile& f) { f.peSignature = false; }, false},
      {"no security directory among the data directories",
       [](SignedFile& f) { f.directoryCount = 4; }, false},
      {"an optional header too short for the security directory",
       [](SignedFile& f) { f.optionalHeaderSize = 112 + 4 * 8; }, false},
      {"the PE header pointer beyond the file", [](SignedFile& f) { f.newHeader = 0x7FFFFFF0; }, false},
      {"a file shorter than its stored size",
       [](SignedFile& f) { f.tableBytes = 0; f.tableSize = 0; f.sizeChange = -8; }, false},
  };
  for (const auto& c : cases) {
    // A fresh recipe per case keeps one change from leaking into the next.
    SignedFile f;
    c.change(f);
    EXPECT_EQ(Accepted(f), c.accepted) << c.what;
  }
}

}  // namespace
}  // namespace sfx
