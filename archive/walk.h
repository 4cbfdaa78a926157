// The installer image and the walk over its archive.
//
// Image layout: the stub's program image, padded to config::ImageSize bytes; an 8-byte prefix
// whose first u32 (little-endian) is the size of the whole file and whose second u32 is never
// read; then a ZIP archive starting at ArchiveOffset = ImageSize + 8. Entries are found only by
// following local headers from ArchiveOffset; the central directory is never read.
//
// WalkArchive(dialog, mode) runs one pass over the entries, handing each to the mode's step
// (catalogue.h, install.h), then runs the mode's end-of-walk report. Before the first entry it
// checks the stored file size ("Errore nella dimensione del file. Ripetere il download.") and
// the seek to the archive ("Archivio non trovato"); either failure ends the walk with no report.
//
// For each local header the walk reads the name (any length NameLength gives), and refuses with
// "Errore di filename in archivio." (the walk ends, no report) a name that is empty or that
// could write outside the target folder (IsSafeEntryName). An entry that has flags bit 3 and no
// sizes in its local header cannot be stepped over without the central directory, and one whose
// data would end past the largest signed 32-bit file position lies about its size: both are
// refused with "Impossibile leggere header" and the walk ends, no report. The entry data starts after
// the name and the extra field; the next header follows the data and, with flags bit 3, the
// data descriptor (16 bytes with its signature 50 4B 07 08, or 12 without). A header read that
// brings fewer than 30 bytes, or a signature that is not a local header's, ends the loop
// normally and the report runs. Every message box has caption ErrorCaption.
//
// The step answers Continue (next header), Stop (leave the loop; the report runs) or Abort
// (leave the walk at once, no report). Steps and the extraction read ArchiveHandle on from the
// entry's data; only the walk positions it, through SeekArchive.
//
// Process-wide state of this module: ArchiveOffset, ExpectedSignature, LastSeekPosition and
// SelectionIndex, reset by ResetWalkState. The walk also uses ArchiveHandle and LocalHeader
// (inflate/entry_io.h).
#pragma once

#include <cstdint>

#include "inflate/entry_io.h"
#include "platform/platform.h"
#include "resources/control_ids.h"
#include "sfx_config.h"
#include "support/text.h"

namespace sfx {

constexpr int32_t PayloadPrefixSize = 8;
constexpr int32_t CompiledArchiveOffset = config::ImageSize + PayloadPrefixSize;
constexpr uint32_t ZeroLedSignature = 0x50000000u;  // 00 00 00 50, accepted like a local header
constexpr int32_t NameBufferSize = 258;              // grown when an entry's name is longer
constexpr int32_t LicenceBufferSize = 25001;
constexpr int32_t EncryptionHeaderSize = 12;

extern int32_t ArchiveOffset;        // set by every walk to CompiledArchiveOffset
extern uint32_t ExpectedSignature;   // 50 4B 03 04, formed at run time (the stub never holds it)
extern int32_t LastSeekPosition;     // position after the last SeekArchive, -1 on failure
// The list index LB_SETSEL clears when the current entry is verified or skipped; -1 (no item)
// when a walk starts. The install pass points it at the entry's own item.
extern int32_t SelectionIndex;

enum class PassMode { CatalogueMode, InstallMode };
enum class StepOutcome { Continue, Stop, Abort };

// The state of one walk; it lives on WalkArchive's stack and is handed to the steps.
struct WalkContext {
  Window DialogWindow;
  Window EntryList;
  PassMode WalkMode;
  int32_t HeaderPosition;
  char* NameBuffer;          // owned by the walk; NameCapacity bytes
  int32_t NameCapacity;
  Text EntryName;            // the name as stored, cut before its first NUL
  Text DestinationPath;
  Text TargetFolder;
  Text LowerFileName;
  bool EntryUnlocked;
  char LicenceText[LicenceBufferSize];
};

void WalkArchive(Window dialog, PassMode mode);

// Moves ArchiveHandle to `position` from the start of the file; sets LastSeekPosition.
void SeekArchive(int32_t position);

// Reads the 30-byte local header at the current position into LocalHeader (which is zeroed
// first). True when all 30 bytes arrived and the signature is ExpectedSignature or
// ZeroLedSignature.
bool ReadLocalHeader();

// False for a name that is empty, starts with '/' or '\', starts with a drive ("X:"), or has a
// ".." component between separators ('/' or '\').
bool IsSafeEntryName(const Text& name);

// True for a folder entry: a name that ends in '/' or '\'.
bool IsFolderEntry(const Text& name);

// Sets ArchiveOffset, forms ExpectedSignature; LastSeekPosition 0, SelectionIndex -1.
void ResetWalkState();

}  // namespace sfx
