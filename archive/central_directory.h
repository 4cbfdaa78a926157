// The central directory of a ZIP archive, read from bytes in memory.
//
// FindEndRecord looks for the end-of-central-directory record in the last bytes of a file (the
// caller passes at most end::LargestDistanceFromEnd of them): the last position, searching back
// from the end, that holds EndSignature and whose record and comment fit in the bytes given.
// ReadEndRecord takes it apart; an archive that spans disks (a disk number other than 0, or
// fewer entries on this disk than in all) or needs ZIP64 records (a count, size or offset of all
// ones, or a ZIP64 locator just before the end record) is refused, because the installer
// handles neither. The stub and mksfx both find and read end records only here.
//
// ReadDirectoryEntry reads the central directory header at `*at` of the directory's bytes and
// moves `*at` past its name, extra field and comment: Read. It refuses a header whose fixed part
// does not fit or lacks CentralSignature (Missing), one whose name, extra field and comment run
// past the bytes given (CutOff), and one whose sizes or local header offset are all ones, which
// only a ZIP64 record could give (NeedsZip64); `*at` then stays, and `out` may be partly filled.
// The entry's Name and Extra point into the bytes given, which must outlive it.
//
// Nothing here allocates, reads files or shows anything; every function tolerates any input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/zip_format.h"

namespace sfx {

struct EndRecord {
  uint32_t EntryCount;
  uint32_t DirectorySize;
  uint32_t DirectoryOffset;  // as stored: from the file's start or from the archive's
};

// One entry as the central directory lists it. The fields from VersionMadeBy to
// UncompressedSize lie in the order and at the distances the header has them, so that they are
// read in few moves.
struct DirectoryEntry {
  uint16_t VersionMadeBy;  // high byte: the system that made the entry (3: Unix)
  uint16_t VersionNeeded;
  uint16_t Flags;
  uint16_t Method;
  uint16_t ModTime;  // DOS time and date
  uint16_t ModDate;
  uint32_t Crc32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
  uint32_t LocalOffset;         // as stored; add the directory's base for a file position
  uint32_t ExternalAttributes;  // made on Unix: the file's mode in the high half
  const uint8_t* Name;
  const uint8_t* Extra;  // the directory's extra field of the entry
};
static_assert(offsetof(DirectoryEntry, UncompressedSize) - offsetof(DirectoryEntry, VersionMadeBy) ==
                  central::UncompressedSize - central::VersionMadeBy,
              "the fields read together keep the header's distances");

// The offset in `tail` of the end record, or -1 when there is none.
int32_t FindEndRecord(const uint8_t* tail, int32_t size);

// Reads the end record at `record` (end::Size bytes); `before` is the u32 that stands
// end::Zip64LocatorDistance bytes before it in the file (0 when there is none), a ZIP64
// locator's signature showing there. `out` is filled only for Read.
enum class EndRead { Read, SpansDisks, NeedsZip64 };
EndRead ReadEndRecord(const uint8_t* record, uint32_t before, EndRecord* out);

enum class DirectoryRead { Read, Missing, CutOff, NeedsZip64 };
DirectoryRead ReadDirectoryEntry(const uint8_t* bytes, int32_t size, int32_t* at, DirectoryEntry* out);

}  // namespace sfx
