#include "inflate/entry_io.h"

namespace sfx {

FileHandle ArchiveHandle = InvalidHandleValue;
LocalHeaderRecord LocalHeader = {};
int32_t BytesRemaining = 0;
FileHandle OutputHandle = InvalidHandleValue;
uint32_t RunningCrc = 0;

void ResetEntryIo() {
  ArchiveHandle = InvalidHandleValue;
  LocalHeader = LocalHeaderRecord{};
  BytesRemaining = 0;
  OutputHandle = InvalidHandleValue;
  RunningCrc = 0;
}

}  // namespace sfx
