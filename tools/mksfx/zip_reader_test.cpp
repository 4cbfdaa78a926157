/*
 * Tests the archive reader on archives made by the zip command, so a zip program and a writable
 * /tmp are needed. Each test starts from InfoZipArchive's two entries and reads them unchanged,
 * with foreign bytes before or after them, or with one thing damaged. The damage table reads the
 * directory and decodes every entry in one go, so a case passes whichever of the two steps raises
 * the expected error. Its lambdas locate fields through the end record, and rely on the archive
 * having no comment and no extra fields.
 */
#include "tools/mksfx/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "tools/mksfx/error.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

const std::string Deflated = [] {
  std::string s;
  // 2000 lines make 18890 bytes, repetitive enough for zip to choose deflate.
  for (int i = 0; i < 2000; ++i) s += "line " + std::to_string(i) + "\n";
  return s;
}();
const std::string Stored = "stored as it is";

// An archive made by Info-ZIP zip: "a.txt" deflated, then "s.txt" stored.
std::vector<uint8_t> InfoZipArchive() {
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char dir[] = "/tmp/mksfx-zipreader-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  std::ofstream(d + "/a.txt", std::ios::binary) << Deflated;
  std::ofstream(d + "/s.txt", std::ios::binary) << Stored;
  // Two calls fix the order of the entries and let -0 (store) apply to s.txt alone. -X leaves out
  // extra fields, so a.txt's data begins right after its local header and 5-byte name, which the
  // damage cases count on.
  const std::string cmd = "cd " + d + " && zip -q -X t.zip a.txt && zip -q -X -0 t.zip s.txt";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(d + "/t.zip", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  std::system(("rm -rf " + d).c_str());
  return bytes;
}

// Holds only while the end record is the last thing in `z`; once bytes are appended or cut off,
// the result no longer points at it.
size_t EndRecordAt(const std::vector<uint8_t>& z) { return z.size() - end::Size; }
// Takes the offset from the end record as it stands, so it is right only with nothing put before
// the archive and the offset field still intact.
size_t FirstCentralAt(const std::vector<uint8_t>& z) {
  return LoadU32(z.data() + (EndRecordAt(z) + end::DirectoryOffset));
}

TEST(ReadZipDirectory, ReadsAnInfoZipArchiveAndDecodesBothMethods) {
  const std::vector<uint8_t> z = InfoZipArchive();
  ZipDirectory dir = ReadZipDirectory(z.data(), z.size(), "t.zip");
  ASSERT_EQ(dir.Entries.size(), 2u);
  EXPECT_EQ(dir.Shift, 0u);
  EXPECT_EQ(dir.Entries[0].Name, "a.txt");
  EXPECT_EQ(dir.Entries[0].Method, MethodDeflated);
  EXPECT_EQ(dir.Entries[1].Method, MethodStored);
  std::vector<uint8_t> a = DecodeEntry(z.data(), dir.Entries[0], "t.zip");
  std::vector<uint8_t> s = DecodeEntry(z.data(), dir.Entries[1], "t.zip");
  EXPECT_EQ(std::string(a.begin(), a.end()), Deflated);
  EXPECT_EQ(std::string(s.begin(), s.end()), Stored);
}

TEST(ReadZipDirectory, FindsAnArchiveBehindBytesItsOffsetsDoNotCount) {
  std::vector<uint8_t> z = InfoZipArchive();
  // The archive's own offsets stay as they were, so all of them are now 1000 too small; decoding
  // a.txt below shows that the entries were moved too, not just the directory.
  z.insert(z.begin(), 1000, 0x90);
  ZipDirectory dir = ReadZipDirectory(z.data(), z.size(), "t.zip");
  EXPECT_EQ(dir.Shift, 1000u);
  std::vector<uint8_t> a = DecodeEntry(z.data(), dir.Entries[0], "t.zip");
  EXPECT_EQ(std::string(a.begin(), a.end()), Deflated);
}

TEST(ReadZipDirectory, FindsTheEndRecordAsTheInstallerDoesWithBytesAfterIt) {
  std::vector<uint8_t> z = InfoZipArchive();
  // These bytes are not counted in the end record's comment length, so the record no longer ends
  // where the file does.
  z.insert(z.end(), 7, 0);
  ZipDirectory dir = ReadZipDirectory(z.data(), z.size(), "t.zip");
  ASSERT_FALSE(dir.Entries.empty());
  std::vector<uint8_t> a = DecodeEntry(z.data(), dir.Entries[0], "t.zip");
  EXPECT_EQ(std::string(a.begin(), a.end()), Deflated);
}

// One way to spoil a good archive: `apply` changes a copy in place, and `message` need only be a
// part of the error text.
struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
  const char* message;  // expected in the error from reading and decoding every entry
};

TEST(ReadZipDirectory, DamagedOrUnsupportedArchivesAreRefusedWithTheReason) {
  const Damage cases[] = {
      {"empty file", [](std::vector<uint8_t>& z) { z.clear(); }, "not a ZIP archive"},
      {"end record cut off", [](std::vector<uint8_t>& z) { z.resize(z.size() - 5); },
       "not a ZIP archive"},
      {"comment length past the end",
       [](std::vector<uint8_t>& z) { Put16(z.data(), EndRecordAt(z) + end::CommentLength, 9); },
       "not a ZIP archive"},
      {"directory offset past its end",
       [](std::vector<uint8_t>& z) {
         // Far beyond the few kilobytes of the archive, so offset plus size passes the end
         // record's position.
         Put32(z.data(), EndRecordAt(z) + end::DirectoryOffset, 0x7000000);
       },
       "lies past its end"},
      {"entry count too high",
       [](std::vector<uint8_t>& z) {
         // Both counts are raised together; if they differed, the archive would be refused as
         // split over several disks instead.
         Put16(z.data(), EndRecordAt(z) + end::TotalEntries, 3);
         Put16(z.data(), EndRecordAt(z) + end::DiskEntries, 3);
       },
       "central directory entry 3 is missing"},
      {"ZIP64 marker",
       [](std::vector<uint8_t>& z) {
         Put16(z.data(), EndRecordAt(z) + end::TotalEntries, 0xFFFF);
         Put16(z.data(), EndRecordAt(z) + end::DiskEntries, 0xFFFF);
       },
       "ZIP64 archives are not supported"},
      {"ZIP64 locator before the end record",
       [](std::vector<uint8_t>& z) {
         // Taken before the insertion, which moves the end record. The locator has only its
         // signature filled in, as the reader looks at no more than those four bytes.
         const size_t at = EndRecordAt(z);
         std::vector<uint8_t> locator(end::Zip64LocatorDistance);
         Put32(locator.data(), 0, Zip64LocatorSignature);
         z.insert(z.begin() + static_cast<std::ptrdiff_t>(at), locator.begin(), locator.end());
       },
       "ZIP64 archives are not supported"},
      {"directory on another disk", [](std::vector<uint8_t>& z) { Put16(z.data(), EndRecordAt(z) + end::DirectoryDisk, 1); },
       "archives split over several disks are not supported"},
      {"fewer entries on this disk than in all",
       [](std::vector<uint8_t>& z) { Put16(z.data(), EndRecordAt(z) + end::DiskEntries, 1); },
       "archives split over several disks are not supported"},
      {"central signature broken", [](std::vector<uint8_t>& z) { z[FirstCentralAt(z)] ^= 1; },
       "central directory entry 1 is missing"},
      {"local signature broken", [](std::vector<uint8_t>& z) { z[0] ^= 1; }, "has no local header"},
      {"compressed size past the directory",
       [](std::vector<uint8_t>& z) {
         Put32(z.data(), FirstCentralAt(z) + central::CompressedSize, 1 << 30);
       },
       "runs past the central directory"},
      {"CRC-32 wrong", [](std::vector<uint8_t>& z) { z[FirstCentralAt(z) + central::Crc] ^= 1; },
       "fails its CRC-32 check"},
      {"deflate stream damaged", [](std::vector<uint8_t>& z) { z[local::Size + 5 + 2] ^= 0xFF; },
       "a.txt"},
      {"deflate data labelled bzip2",
       [](std::vector<uint8_t>& z) { Put16(z.data(), FirstCentralAt(z) + central::Method, 12); },
       "'a.txt' does not decode to its stated size"},
      {"deflate data labelled LZMA",
       [](std::vector<uint8_t>& z) { Put16(z.data(), FirstCentralAt(z) + central::Method, 14); },
       "'a.txt' does not decode to its stated size"},
      {"claims far more than its data holds",
       [](std::vector<uint8_t>& z) {
         // The deflate stream itself is intact and ends after 18890 bytes, so the error comes from
         // comparing sizes. The output buffer stays near what was decoded, never 1.5 GB.
         Put32(z.data(), FirstCentralAt(z) + central::UncompressedSize, 1500000000);
       },
       "'a.txt' does not decode to its stated size: it claims 1500000000 bytes"},
      {"claims less than its data holds",
       [](std::vector<uint8_t>& z) {
         // Gives the decoder a cap of 101 bytes, which the real content fills.
         Put32(z.data(), FirstCentralAt(z) + central::UncompressedSize, 100);
       },
       "'a.txt' decodes to more than the 100 bytes it claims"},
      {"stored sizes differ",
       [](std::vector<uint8_t>& z) {
         // The second central header follows the first one and its 5-byte name, "a.txt", with no
         // extra field or comment between.
         const size_t second = FirstCentralAt(z) + central::Size + 5;
         Put32(z.data(), second + central::UncompressedSize, 1500000000);
       },
       "'s.txt' is stored, but its two sizes differ"},
      {"PPMd method",
       [](std::vector<uint8_t>& z) { Put16(z.data(), FirstCentralAt(z) + central::Method, 98); },
       "uses ppmd compression, which mksfx cannot decode"},
  };
  const std::vector<uint8_t> good = InfoZipArchive();
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that damage does not add up.
    std::vector<uint8_t> z = good;
    c.apply(z);
    try {
      ZipDirectory dir = ReadZipDirectory(z.data(), z.size(), "t.zip");
      for (const ZipEntry& e : dir.Entries) DecodeEntry(z.data(), e, "t.zip");
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      // rfind from position 0 can match only at the start, so this checks that the label comes
      // first.
      EXPECT_EQ(std::string(e.what()).rfind("t.zip: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace sfx::mksfx
