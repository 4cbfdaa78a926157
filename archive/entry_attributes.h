// The modes and times an archive records for an entry, gathered for SetFileAttributesFromEntry.
//
// AttributesOfEntry reads the central directory's record `listed` and the local header `local`
// with its extra field (`localExtra`, `localExtraLength` bytes; null and 0 when unknown):
//   - Mode: when the entry was made on Unix (VersionMadeBy's high byte MadeOnUnix) and the high
//     half of ExternalAttributes is a regular file (or names no type at all, as some writers
//     leave it), its permission bits; set-user-ID, set-group-ID and sticky are dropped. Other
//     entries have no mode, and neither has one whose high half is 0: writers that record no
//     mode leave it so, and a file of mode 0 would be of no use to anyone.
//   - time: the modification time of the extended timestamp (extra::ExtendedTimestampTag) of the
//     local header, else of the central directory; otherwise the local header's DOS date and
//     time.
//
// FindModifiedTime looks through one extra field for an extended timestamp that carries a
// modification time. Blocks are walked by their sizes; the walk stops at a block that does not
// fit in `length`, so any bytes are safe to pass. False when none is found; a timestamp block
// whose flags lack the modification time, or too short to hold it, counts as none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/central_directory.h"
#include "platform/platform.h"

namespace sfx {

bool FindModifiedTime(const uint8_t* extra, size_t length, uint32_t* modified);

EntryAttributes AttributesOfEntry(const DirectoryEntry& listed, const LocalHeaderRecord& local,
                                  const uint8_t* localExtra, size_t localExtraLength);

}  // namespace sfx
