// The entry being extracted: where its bytes come from, how many are left, whether they are
// encrypted, where its output goes and the CRC register that output is folded into.
//
// These are process-wide, one instance each. The program entry opens ArchiveHandle; the archive
// walk reads LocalHeader and positions ArchiveHandle between entries; ExtractEntry sets
// OutputHandle, BytesRemaining and RunningCrc before the stored copy or the decoder runs. The
// decoder and the stored copy only read on from wherever ArchiveHandle stands.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace sfx {

// The 30-byte ZIP local file header as read from the archive, little-endian, unaligned.
// Signature 0x04034B50 (or 0x50000000); Flags bit 0 = encrypted (data begins with the 12-byte
// encryption header, counted in CompressedSize), bit 3 = check byte from ModTime; Method 0
// stored, 8 deflated.
#pragma pack(push, 1)
struct LocalHeaderRecord {
  uint32_t Signature;
  uint16_t VersionNeeded;
  uint16_t Flags;
  uint16_t Method;
  uint16_t ModTime;
  uint16_t ModDate;
  uint32_t Crc32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalHeaderRecord) == 30, "a local header is 30 bytes on disk");

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;

extern FileHandle ArchiveHandle;      // the installer's own file, open for reading
extern LocalHeaderRecord LocalHeader;  // last local header read
extern int32_t BytesRemaining;        // compressed bytes of the current entry not yet read
extern FileHandle OutputHandle;       // file being written
extern uint32_t RunningCrc;           // CRC-32 register of the current entry

// Puts the globals above back to their values at program start (no handle open).
void ResetEntryIo();

}  // namespace sfx
