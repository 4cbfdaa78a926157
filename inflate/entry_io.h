// The entry being extracted: where its bytes come from, how many are left, whether they are
// encrypted, where its output goes and the CRC register that output is folded into; and the two
// steps every extractor of entry data takes, written once here: read a chunk and decipher it,
// and write a chunk and fold what was written into the CRC.
//
// An EntryState holds all of that for one entry. MainEntry is the one the installer's single
// thread works with, and the process-wide names below (ArchiveHandle, LocalHeader,
// BytesRemaining, OutputHandle, RunningCrc, EntryIo) are its fields: the program entry opens
// ArchiveHandle; the archive walk reads LocalHeader and positions ArchiveHandle between entries;
// ExtractEntry sets OutputHandle, BytesRemaining and RunningCrc before the stored copy or the
// decoder runs. The decoder and the stored copy only read on from wherever ArchiveHandle stands.
// A decode on another thread works on an EntryState of its own, and two such states share
// nothing but the read-only CRC table.
#pragma once

#include <cstdint>

#include "format/zip_format.h"
#include "integrity/zipcrypto.h"
#include "platform/platform.h"

namespace sfx {

struct EntryState;

// Where entry data is read from and written to. The default reads the entry's ArchiveHandle and
// writes its OutputHandle with ReadFile and WriteFile; tests put memory in their place. Each
// returns the count of bytes that it read or wrote (0 at the end of the file or on an error).
struct EntryStreams {
  uint32_t (*Read)(EntryState& entry, void* buffer, uint32_t count);
  uint32_t (*Write)(EntryState& entry, const void* buffer, uint32_t count);
};
extern const EntryStreams FileEntryStreams;

constexpr uint32_t NoOutputLimit = 0xFFFFFFFFu;

struct EntryState {
  FileHandle ArchiveHandle;      // the installer's own file, open for reading
  LocalHeaderRecord LocalHeader;  // last local header read
  int32_t BytesRemaining;        // compressed bytes of the current entry not yet read
  FileHandle OutputHandle;       // file being written
  uint32_t RunningCrc;           // CRC-32 register of the current entry
  ZipKeyState* Keys;             // the key state an encrypted entry is deciphered with
  EntryStreams Io;               // FileEntryStreams unless a test or a pass replaced it
  // Bytes the entry may still write, and whether its output has ended (its data went past its
  // declared size, or a write failed or came short).
  uint32_t OutputAllowance;
  bool OutputOverflowed;
  uint32_t OutputLimit = NoOutputLimit;  // LimitEntryOutput's limit
  uint32_t WriteError = 0;               // EntryWriteError
};

// The installer's entry, deciphered with ZipKeys.
extern EntryState MainEntry;
extern FileHandle& ArchiveHandle;
extern LocalHeaderRecord& LocalHeader;
extern int32_t& BytesRemaining;
extern FileHandle& OutputHandle;
extern uint32_t& RunningCrc;
extern EntryStreams& EntryIo;

// Puts MainEntry back to its values at program start (no handle open, file streams).
void ResetEntryIo();

// Starts the output of the entry: from here on at most LocalHeader.UncompressedSize bytes are
// written, or fewer when LimitEntryOutput asked it. The stored copy and the decoder call it
// before their first write.
void BeginEntryOutput(EntryState& entry);
inline void BeginEntryOutput() { BeginEntryOutput(MainEntry); }

// From now on each entry's output stops after `limit` bytes, as if its declared size ended
// there (the entry then fails its check when it is longer): for a copy of which only the start
// is read. LimitEntryOutput(NoOutputLimit) ends the limit.
void LimitEntryOutput(uint32_t limit);

// The system's error (GetLastError) of the first write of MainEntry's entry that failed, 0 when
// none did. BeginEntryOutput clears it.
uint32_t EntryWriteError();

// Reads up to `count` bytes (at most BytesRemaining is the caller's business) into `buffer` and
// deciphers them in place with the entry's Keys when LocalHeader.Flags has FlagEncrypted.
// Returns the count read; 0 at the end of the file or on a read error. BytesRemaining is not
// changed.
int32_t ReadEntryInput(EntryState& entry, uint8_t* buffer, int32_t count);
inline int32_t ReadEntryInput(uint8_t* buffer, int32_t count) { return ReadEntryInput(MainEntry, buffer, count); }

// Reads as ReadEntryInput does, but leaves the bytes as the archive holds them, enciphered when
// the entry is encrypted (EntryEncrypted). For a caller that deciphers them itself, in order and
// each once, with the Keys that ReadEntryInput would have used: the decoder, which deciphers its
// input while it decodes.
int32_t ReadEntryBytes(EntryState& entry, uint8_t* buffer, int32_t count);

// Whether the entry's data is enciphered (LocalHeader.Flags has FlagEncrypted).
inline bool EntryEncrypted(const EntryState& entry) { return (entry.LocalHeader.Flags & FlagEncrypted) != 0; }

// Writes `count` bytes of output and folds into RunningCrc exactly the bytes that reached the
// file, so a failed or short write shows as a CRC mismatch; it also ends the output as passing
// the declared size does, so that no producer goes on decoding into a full disk. The entry never
// gets more than its declared uncompressed size: a write that would pass it writes only what fits,
// and RunningCrc is then set to a value whose complement cannot equal LocalHeader.Crc32, so the
// entry fails its check whatever the bytes written. Returns false once the declared size has been
// passed (then and on every later call, which writes nothing): the producer stops there.
bool WriteEntryOutput(EntryState& entry, const uint8_t* data, int32_t count);
inline bool WriteEntryOutput(const uint8_t* data, int32_t count) { return WriteEntryOutput(MainEntry, data, count); }

}  // namespace sfx
