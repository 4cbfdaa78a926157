// The installer's archive as the installer takes it: its local headers, each checked against
// the central directory. Nothing here shows anything; the stub's walk (walk.h) and
// `mksfx --list/--test` both read archives through these functions.
//
// Image layout: the stub's program image; an 8-byte prefix whose first u32 is the size of the
// whole file; then a ZIP archive at ArchiveOffset. Entries are walked in the order they are
// stored, which the central directory need not follow: each directory entry is matched to its
// local header by offset. The first local header must stand at ArchiveOffset; each must carry
// the same name bytes, method and flags as its directory entry, and the directory's CRC-32 and
// sizes (a local header with flags bit 3 may leave them 0). After an entry's data the next
// entry's header, or the central directory after the last one, must follow at once or, with
// flags bit 3, after a data descriptor that repeats the entry's CRC-32 and sizes; the directory
// must end where its end record begins. So every byte from ArchiveOffset to the end record
// belongs to exactly one record: two directory entries naming one header, a gap anywhere, or
// any other disagreement makes the archive damaged.
//
// The central directory is found through the end record (central_directory.h) in the file's
// last 65,557 bytes. Its offsets count from the file's start (as mksfx writes them) or from
// ArchiveOffset (a plain ZIP appended to a stub): the base is the one at which the directory's
// first header signature stands, the file's start when both do.
//
// Usage: OpenArchiveEntries, then NextArchiveEntry until it answers End or Damaged, then
// CloseArchiveEntries (always, on every way out). After Entry, LocalHeader holds the entry's
// header with the directory's CRC-32 and sizes, the name is in Name/NameLength (cut nowhere:
// it is the stored bytes), and ArchiveHandle stands at the first byte of the entry's data. The
// caller may move ArchiveHandle freely before the next call. Damaged leaves a reason in Why.
//
// Process-wide state of this module: ArchiveOffset, ExpectedSignature and LastSeekPosition
// (reset by the walk, walk.h). The module uses ArchiveHandle and LocalHeader (entry_io.h).
#pragma once

#include <cstdint>

#include "archive/central_directory.h"
#include "inflate/entry_io.h"
#include "support/text.h"

namespace sfx {

extern int32_t ArchiveOffset;       // position of the first local header
extern uint32_t ExpectedSignature;  // 50 4B 03 04, formed at run time (the stub never holds it)
extern int32_t LastSeekPosition;    // position after the last SeekArchive, -1 on failure

// Sets ExpectedSignature from a value the compiler cannot fold.
void FormSignature();

// Moves ArchiveHandle to `position` from the start of the file; sets LastSeekPosition.
void SeekArchive(int32_t position);

// Reads the 30-byte local header at the current position into LocalHeader (which is zeroed
// first). True when all 30 bytes arrived and the signature is ExpectedSignature or
// ZeroLedSignature.
bool ReadLocalHeader();

// The end of the archive: the size the prefix before ArchiveOffset stores, when it is the file's
// size or when a signature's certificate table fills the file from there (signed_image.h);
// otherwise -1.
int64_t ArchiveEnd();

// True when ArchiveEnd finds the archive's end.
bool StoredSizeMatches();

// Where an entry is stored and where the directory lists it.
struct StoredPlace {
  uint32_t LocalOffset;     // as the directory stores it
  int32_t DirectoryOffset;  // of its central directory header, from the directory's start
};

struct ArchiveEntries {
  // A window on the central directory, owned: Directory holds its WindowFill bytes from offset
  // WindowStart of the directory on (WindowCapacity allocated). The directory is read through
  // it front to back, so that it is never held whole; the window grows only to hold the
  // longest header. DirectoryCursor is the directory offset after the last header read.
  // Order (owned, EntryCount places, 8 bytes each) is the entries' stored order, sorted by
  // local offset when the directory is opened; the walk reads each header through the window
  // from there.
  uint8_t* Directory;
  int32_t WindowCapacity;
  int32_t WindowStart;
  int32_t WindowFill;
  int32_t DirectorySize;
  int32_t DirectoryCursor;
  int64_t DirectoryStart;  // file position of the directory
  int64_t Base;            // what the directory's offsets count from
  StoredPlace* Order;
  uint32_t EntryCount;
  uint32_t EntriesRead;
  int64_t FileSize;
  // Where the last entry's data ended, and what a descriptor after it must repeat.
  int64_t DataEnd;
  bool DescriptorAllowed;
  DirectoryEntry Listed;   // the directory's record of the current entry; its Name and Extra
                           // point into the window, until the next NextArchiveEntry
  char* Name;              // the current entry's name bytes, owned, NameLength of them
  int32_t NameCapacity;
  int32_t NameLength;
  const char* Why;         // what disagreed, after Damaged
};

enum class EntryRead { Entry, End, Damaged };

// Finds the central directory and reads it once for the stored order; false (Why set) when
// there is none that this installer can read, or a header of it is damaged. `entries` is to be
// closed either way.
bool OpenArchiveEntries(ArchiveEntries* entries);
EntryRead NextArchiveEntry(ArchiveEntries* entries);
void CloseArchiveEntries(ArchiveEntries* entries);

// False for a name the installer must not write: empty, as long as the system's path limit or
// longer (PosixPathLimit bytes; with `windowsNames` WindowsPathLimit UTF-16 units), holding a
// control byte (C0 or DEL), starting with '/' or '\', starting with a drive ("X:"), or with a ".."
// component between separators ('/' or '\'). With `windowsNames` also a component that Windows
// cannot create as a file of that name: one holding < > : " | ? * (':' would open a stream, '?' and
// '*' are patterns), one ending in '.' or ' ', or a device name (CON, PRN, AUX, NUL, CONIN$,
// CONOUT$, COM0-9, LPT0-9, and COM or LPT with a superscript 1, 2 or 3, in UTF-8 or code page
// 1252), in any case, alone or before an extension, with any blanks between the two.
bool IsSafeEntryName(const Text& name, bool windowsNames);
bool IsSafeEntryName(const Text& name);  // with the build's setting (config::WindowsNames)

// True for a folder entry: a name that ends in '/' or '\'.
bool IsFolderEntry(const Text& name);

// True for the methods ExtractEntry can decode.
inline bool IsKnownMethod(uint16_t method) { return method == MethodStored || method == MethodDeflated; }

}  // namespace sfx
