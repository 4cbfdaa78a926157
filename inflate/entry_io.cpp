#include "inflate/entry_io.h"

#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"

namespace sfx {

FileHandle ArchiveHandle = InvalidHandleValue;
LocalHeaderRecord LocalHeader = {};
int32_t BytesRemaining = 0;
FileHandle OutputHandle = InvalidHandleValue;
uint32_t RunningCrc = 0;

namespace {

uint32_t ReadArchive(void* buffer, uint32_t count) {
  uint32_t got = 0;
  ReadFile(ArchiveHandle, buffer, count, &got, nullptr);
  return got;
}

// Bytes the current entry may still write, and whether its output has ended (its data went past
// its declared size, or a write failed).
uint32_t OutputAllowance = 0;
bool OutputOverflowed = false;
uint32_t OutputLimit = NoOutputLimit;
uint32_t WriteError = 0;

uint32_t WriteOutput(const void* buffer, uint32_t count) {
  uint32_t written = 0;
  if (!WriteFile(OutputHandle, buffer, count, &written, nullptr) && WriteError == 0) WriteError = GetLastError();
  return written;
}

}  // namespace

const EntryStreams FileEntryStreams = {ReadArchive, WriteOutput};
EntryStreams EntryIo = FileEntryStreams;

void ResetEntryIo() {
  ArchiveHandle = InvalidHandleValue;
  LocalHeader = LocalHeaderRecord{};
  BytesRemaining = 0;
  OutputHandle = InvalidHandleValue;
  RunningCrc = 0;
  EntryIo = FileEntryStreams;
  OutputLimit = NoOutputLimit;
  WriteError = 0;
}

void BeginEntryOutput() {
  OutputAllowance = LocalHeader.UncompressedSize < OutputLimit ? LocalHeader.UncompressedSize : OutputLimit;
  OutputOverflowed = false;
  WriteError = 0;
}

void LimitEntryOutput(uint32_t limit) { OutputLimit = limit; }

uint32_t EntryWriteError() { return WriteError; }

int32_t ReadEntryBytes(uint8_t* buffer, int32_t count) {
  if (count <= 0) return 0;
  return static_cast<int32_t>(EntryIo.Read(buffer, static_cast<uint32_t>(count)));
}

int32_t ReadEntryInput(uint8_t* buffer, int32_t count) {
  const int32_t got = ReadEntryBytes(buffer, count);
  if (EntryEncrypted()) DecryptBuffer(buffer, got);
  return got;
}

bool WriteEntryOutput(const uint8_t* data, int32_t count) {
  if (OutputOverflowed) return false;
  if (count <= 0) return true;
  uint32_t wanted = static_cast<uint32_t>(count);
  const bool overflow = wanted > OutputAllowance;
  if (overflow) wanted = OutputAllowance;
  uint32_t written = wanted > 0 ? EntryIo.Write(data, wanted) : 0;
  if (written > wanted) written = wanted;
  UpdateCrc(data, static_cast<int32_t>(written), &RunningCrc);
  OutputAllowance -= wanted;
  ShowProgress(LocalHeader.UncompressedSize - OutputAllowance, LocalHeader.UncompressedSize);
  if (overflow || written < wanted) {
    // x ^ 0xFFFFFFFF never equals x: the comparison with the header's CRC fails.
    RunningCrc = LocalHeader.Crc32;
    OutputOverflowed = true;
    return false;
  }
  return true;
}

}  // namespace sfx
