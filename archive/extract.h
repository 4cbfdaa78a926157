// Extraction of one entry into its file, as the passes do it: ExtractEntry.
//
// ExtractEntry writes the entry whose local header was read last to walk.DestinationPath
// (created, or cut to 0 bytes) and verifies it. ArchiveHandle stands at the first byte to read:
// the entry data, or just after the encryption header of an encrypted entry, whose ZipKeys the
// password test has prepared. It shows "File: " and the path in the status line (control 601),
// dispatches at most one waiting message, decodes (method 0: CopyStored; 8: InflateEntry),
// and when the complement of RunningCrc equals the header's Crc32 clears the list item
// SelectionIndex (nothing when SelectionIndex is below 0). In the install pass it marks the
// entry in the ledger (ledger.h): Verified once the verified file is in place; Failed with
// CrcFailed for a failed check, with NotWritten when the file could not be created, written,
// closed or put in place. Results:
//   - the file cannot be created: the path as text, caption "Impossibile aprire..."; true,
//     nothing else happens;
//   - a method MethodVerdict refuses (verdict.h): its VerdictText (caption ErrorCaption),
//     nothing is made; false;
//   - in the install pass, a verified file then gets the modes and the modification time that
//     the archive records (entry_attributes.h, SetFileAttributesFromEntry) before it is closed,
//     which moves ArchiveHandle; a file that failed its check keeps what creating it gave, so
//     only a verified file can arrive executable. The licence copy of the catalogue pass keeps
//     what creating it gave as well. Whether the attributes could be set is not reported;
//   - the close fails: the path as text, caption "Errore chiudendo..."; the result stands;
//   - otherwise true; a CRC mismatch is not reported here.
//
// In the install pass of a build with config::ParallelExtraction, an entry a worker decoded
// ahead (parallel_extract.h: TakeDecodedEntry) is not decoded again: the status line, the
// progress it reached and everything after the decoding above, the ledger's mark included,
// follow as for an entry decoded here, on the pass's thread and in archive order.
//
// Where walk.PlaceUnreplacing, a file that would be put into place over something at
// DestinationPath is not: it stays written and closed under its temporary name, named by
// walk.HeldBack, and nothing is marked or shown for it; the caller asks whether to overwrite, then
// calls PlaceHeldBack, which puts it into place as ExtractEntry would have, or removes it. When
// the system cannot rename without replacing and nothing is there, it is put into place as usual.
//
// CreateFileInProgress creates the file an entry for `destination` is written into: a new
// hidden name in the destination's folder (`*temporary`), created exclusively (CreateNew) and
// so on record as the run's file in progress. InvalidHandleValue when no name could be had,
// with the system's reason in *error.
//
// The decoding itself, which shows nothing, is entry_data.h's.
#pragma once

#include "archive/entry_data.h"
#include "archive/walk.h"

namespace sfx {

bool ExtractEntry(WalkContext& walk);
void PlaceHeldBack(WalkContext& walk, bool overwrite);
FileHandle CreateFileInProgress(const Text& destination, Text* temporary, uint32_t* error);

}  // namespace sfx
