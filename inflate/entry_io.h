// The entry being extracted: where its bytes come from, how many are left, whether they are
// encrypted, where its output goes and the CRC register that output is folded into.
//
// These are process-wide, one instance each. The program entry opens ArchiveHandle; the archive
// walk reads LocalHeader and positions ArchiveHandle between entries; ExtractEntry sets
// OutputHandle, BytesRemaining and RunningCrc before the stored copy or the decoder runs. The
// decoder and the stored copy only read on from wherever ArchiveHandle stands.
#pragma once

#include <cstdint>

#include "archive/zip_format.h"
#include "platform/platform.h"

namespace sfx {

extern FileHandle ArchiveHandle;      // the installer's own file, open for reading
extern LocalHeaderRecord LocalHeader;  // last local header read
extern int32_t BytesRemaining;        // compressed bytes of the current entry not yet read
extern FileHandle OutputHandle;       // file being written
extern uint32_t RunningCrc;           // CRC-32 register of the current entry

// Puts the globals above back to their values at program start (no handle open).
void ResetEntryIo();

}  // namespace sfx
