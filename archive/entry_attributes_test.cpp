/*
 * Feeds hand-built extra fields and header records to the two functions that gather an entry's
 * attributes and compares what comes back. FindModifiedTime is tried first on raw bytes, both well
 * formed and broken; AttributesOfEntry is then tried for the mode alone and for the choice between
 * time sources, reusing the sample central field.
 */
#include "archive/entry_attributes.h"

#include <gtest/gtest.h>

#include <vector>

namespace sfx {
namespace {

using Bytes = std::vector<uint8_t>;

// Extra fields as writers leave them: Info-ZIP zip puts "UT" (flags 3: modification and access
// time) then "ux" in the local header, and "UT" with the modification time alone (flags still
// naming every time the local header has) in the central directory.
const Bytes InfoZipLocal = {0x55, 0x54, 0x09, 0x00, 0x03, 0x00, 0xE1, 0xF5, 0x05, 0x10, 0x27, 0x00, 0x00,
                            0x75, 0x78, 0x0B, 0x00, 0x01, 0x04, 0xE8, 0x03, 0x00, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00};
// The flags byte is 3 although the block's five data bytes hold just it and one time: a reader
// that demanded room for every flagged time would refuse this field.
const Bytes InfoZipCentral = {0x55, 0x54, 0x05, 0x00, 0x03, 0x00, 0xE1, 0xF5, 0x05,
                              0x75, 0x78, 0x0B, 0x00, 0x01, 0x04, 0xE8, 0x03, 0x00, 0x00, 0x04, 0xE8, 0x03, 0x00, 0x00};

struct ExtraCase {
  const char* what;
  Bytes extra;
  bool found;
  uint32_t modified;
};

// Times are stored low byte first: 00 E1 F5 05 reads as 0x05F5E100. In the case of the overlong
// earlier block, its size claims 32 bytes where 9 are left, so the walk ends before the
// well-formed timestamp behind it.
TEST(FindModifiedTime, TakesTheTimestampWhereverItStandsAndNothingFromBrokenFields) {
  const ExtraCase cases[] = {
      {"Info-ZIP local header", InfoZipLocal, true, 0x05F5E100},
      {"Info-ZIP central directory", InfoZipCentral, true, 0x05F5E100},
      {"after another block", {0x75, 0x78, 0x00, 0x00, 0x55, 0x54, 0x05, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}, true,
       0x04030201},
      {"a time past 2038 is read unsigned", {0x55, 0x54, 0x05, 0x00, 0x01, 0xF0, 0xFF, 0xFF, 0xFF}, true, 0xFFFFFFF0},
      {"access time only", {0x55, 0x54, 0x05, 0x00, 0x02, 0x01, 0x02, 0x03, 0x04}, false, 0},
      {"flags without the time", {0x55, 0x54, 0x01, 0x00, 0x01}, false, 0},
      {"block longer than the field", {0x55, 0x54, 0x09, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}, false, 0},
      {"earlier block longer than the field", {0x75, 0x78, 0x20, 0x00, 0x55, 0x54, 0x05, 0x00, 0x01, 1, 2, 3, 4},
       false, 0},
      {"half a block header", {0x55, 0x54, 0x05}, false, 0},
      {"empty", {}, false, 0},
  };
  for (const ExtraCase& c : cases) {
    uint32_t modified = 0;
    EXPECT_EQ(FindModifiedTime(c.extra.data(), c.extra.size(), &modified), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(modified, c.modified) << c.what;
    }
  }
  // AttributesOfEntry passes on null and 0 when it is given no extra field, so this pair must end
  // the search without a read.
  uint32_t untouched = 7;
  EXPECT_FALSE(FindModifiedTime(nullptr, 0, &untouched));
}

struct ModeCase {
  const char* what;
  uint16_t versionMadeBy;
  uint32_t externalAttributes;
  bool hasMode;
  uint16_t mode;
};

// Modes are octal and unsigned, since shifting a regular file's type bit by 16 reaches bit 31. Of
// 0107755 the type is 0100000 and the permission bits leave 0755. The FAT and NTFS cases carry the
// executable's mode, so only the high byte of VersionMadeBy can refuse them.
TEST(AttributesOfEntry, KeepsThePermissionsOfRegularUnixFilesOnly) {
  const ModeCase cases[] = {
      {"executable", 0x031E, 0100755u << 16, true, 0755},
      {"plain file, DOS read-only bit in the low half", 0x0314, 0100444u << 16 | 0x01, true, 0444},
      {"set-user-ID, set-group-ID and sticky dropped", 0x031E, 0107755u << 16, true, 0755},
      {"no file type recorded", 0x0314, 0644u << 16, true, 0644},
      {"nothing recorded", 0x0314, 0x20, false, 0},
      {"symbolic link", 0x031E, 0120777u << 16, false, 0},
      {"folder", 0x031E, 040755u << 16 | 0x10, false, 0},
      {"made on FAT", 0x0014, 0100755u << 16, false, 0},
      {"made on NTFS", 0x0A3F, 0100755u << 16, false, 0},
  };
  for (const ModeCase& c : cases) {
    DirectoryEntry listed{};
    listed.VersionMadeBy = c.versionMadeBy;
    listed.ExternalAttributes = c.externalAttributes;
    const EntryAttributes a = AttributesOfEntry(listed, LocalHeaderRecord{}, nullptr, 0);
    EXPECT_EQ(a.HasMode, c.hasMode) << c.what;
    if (c.hasMode) {
      EXPECT_EQ(a.Mode, c.mode) << c.what;
    }
  }
}

TEST(AttributesOfEntry, PrefersTheLocalTimestampThenTheCentralOneThenTheDosTime) {
  // Holds 0x60000000, unlike the central field's 0x05F5E100, so the answer shows which source was
  // used.
  const Bytes later = {0x55, 0x54, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x60};
  LocalHeaderRecord local{};
  local.ModDate = 0x5A21;  // 2025-01-01
  local.ModTime = 0x6000;  // 12:00:00
  DirectoryEntry listed{};
  listed.Extra = InfoZipCentral.data();
  listed.ExtraLength = static_cast<uint16_t>(InfoZipCentral.size());

  EntryAttributes a = AttributesOfEntry(listed, local, later.data(), later.size());
  EXPECT_TRUE(a.HasUnixTime);
  EXPECT_EQ(a.UnixTime, 0x60000000u);

  a = AttributesOfEntry(listed, local, nullptr, 0);
  EXPECT_TRUE(a.HasUnixTime);
  EXPECT_EQ(a.UnixTime, 0x05F5E100u);

  // With both extra fields gone, only the DOS pair is left to answer.
  listed.Extra = nullptr;
  listed.ExtraLength = 0;
  a = AttributesOfEntry(listed, local, nullptr, 0);
  EXPECT_FALSE(a.HasUnixTime);
  EXPECT_EQ(a.DosDate, 0x5A21);
  EXPECT_EQ(a.DosTime, 0x6000);
}

}  // namespace
}  // namespace sfx
