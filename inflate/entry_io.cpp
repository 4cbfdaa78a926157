/*
 * Moves an entry's data through the two function pointers in its EntryState: input is deciphered
 * in place when the entry is encrypted, and output is cut to an allowance and folded into the
 * running CRC. BeginEntryOutput derives that allowance from the local header, which must be filled
 * first, and each WriteEntryOutput call uses it up. A write that is too long or comes short sets a
 * flag that refuses later ones. The process-wide names are references into MainEntry, so both
 * spellings share one state.
 */
#include "inflate/entry_io.h"

#include "integrity/crc32.h"

namespace sfx {

namespace {

uint32_t ReadArchive(EntryState& entry, void* buffer, uint32_t count) {
  uint32_t got = 0;
  ReadFile(entry.ArchiveHandle, buffer, count, &got, nullptr);
  return got;
}

uint32_t WriteOutput(EntryState& entry, const void* buffer, uint32_t count) {
  uint32_t written = 0;
  // Only the first error is kept, so a later failure cannot hide the cause.
  if (!WriteFile(entry.OutputHandle, buffer, count, &written, nullptr) && entry.WriteError == 0) {
    entry.WriteError = GetLastError();
  }
  return written;
}

}  // namespace

const EntryStreams FileEntryStreams = {ReadArchive, WriteOutput};

EntryState MainEntry = {InvalidHandleValue, {}, 0, InvalidHandleValue, 0, &ZipKeys, {ReadArchive, WriteOutput},
                        0, false, NoOutputLimit, 0};
FileHandle& ArchiveHandle = MainEntry.ArchiveHandle;
LocalHeaderRecord& LocalHeader = MainEntry.LocalHeader;
int32_t& BytesRemaining = MainEntry.BytesRemaining;
FileHandle& OutputHandle = MainEntry.OutputHandle;
uint32_t& RunningCrc = MainEntry.RunningCrc;
EntryStreams& EntryIo = MainEntry.Io;

void ResetEntryIo() {
  // Assigning in place keeps the references above valid; the contents of ZipKeys are not touched.
  MainEntry = {InvalidHandleValue, {}, 0, InvalidHandleValue, 0, &ZipKeys, FileEntryStreams, 0, false, NoOutputLimit, 0};
}

void BeginEntryOutput(EntryState& entry) {
  const uint32_t declared = entry.LocalHeader.UncompressedSize;
  entry.OutputAllowance = declared < entry.OutputLimit ? declared : entry.OutputLimit;
  entry.OutputOverflowed = false;
  entry.WriteError = 0;
}

void LimitEntryOutput(uint32_t limit) { MainEntry.OutputLimit = limit; }

uint32_t EntryWriteError() { return MainEntry.WriteError; }

int32_t ReadEntryBytes(EntryState& entry, uint8_t* buffer, int32_t count) {
  // A negative count would become a huge unsigned one in the cast below.
  if (count <= 0) return 0;
  return static_cast<int32_t>(entry.Io.Read(entry, buffer, static_cast<uint32_t>(count)));
}

int32_t ReadEntryInput(EntryState& entry, uint8_t* buffer, int32_t count) {
  const int32_t got = ReadEntryBytes(entry, buffer, count);
  // Deciphering advances the keys, so chunks must be read in file order.
  if (EntryEncrypted(entry)) DecryptBuffer(*entry.Keys, buffer, got);
  return got;
}

bool WriteEntryOutput(EntryState& entry, const uint8_t* data, int32_t count) {
  if (entry.OutputOverflowed) return false;
  if (count <= 0) return true;
  uint32_t wanted = static_cast<uint32_t>(count);
  const bool overflow = wanted > entry.OutputAllowance;
  // With 10 bytes declared, writes of 4 and 7 leave an allowance of 6 for the second: 6 bytes go
  // out and the call returns false.
  if (overflow) wanted = entry.OutputAllowance;
  uint32_t written = wanted > 0 ? entry.Io.Write(entry, data, wanted) : 0;
  if (written > wanted) written = wanted;
  UpdateCrc(data, static_cast<int32_t>(written), &entry.RunningCrc);
  entry.OutputAllowance -= wanted;
  const uint32_t declared = entry.LocalHeader.UncompressedSize;
  ShowProgress(declared - entry.OutputAllowance, declared);
  if (overflow || written < wanted) {
    // x ^ 0xFFFFFFFF never equals x: the comparison with the header's CRC fails.
    entry.RunningCrc = entry.LocalHeader.Crc32;
    entry.OutputOverflowed = true;
    return false;
  }
  return true;
}

}  // namespace sfx
