#include "archive/entry_data.h"

#include <cstdlib>

#include "format/zip_format.h"
#include "inflate/SFXinflt.h"
#include "inflate/entry_io.h"
#include "support/text.h"

namespace sfx {

void CopyStored() {
  BeginEntryOutput();
  if (BytesRemaining <= 0) return;
  const int32_t capacity = MinInt(BytesRemaining, StoredChunkSize);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
  if (!buffer) std::abort();
  while (BytesRemaining > 0) {
    const int32_t got = ReadEntryInput(buffer, MinInt(BytesRemaining, StoredChunkSize));
    if (got == 0) break;
    BytesRemaining -= got;
    if (!WriteEntryOutput(buffer, got)) break;
  }
  std::free(buffer);
}

DecodeResult DecodeEntryData() {
  RunningCrc = 0xFFFFFFFFu;
  BytesRemaining = static_cast<int32_t>(LocalHeader.CompressedSize);
  if (LocalHeader.Flags & FlagEncrypted) BytesRemaining -= EncryptionHeaderSize;
  if (LocalHeader.Method == MethodStored) {
    CopyStored();
  } else if (LocalHeader.Method == MethodDeflated) {
    InflateEntry();
  } else {
    return DecodeResult::UnknownMethod;
  }
  return (RunningCrc ^ 0xFFFFFFFFu) == LocalHeader.Crc32 ? DecodeResult::Verified : DecodeResult::Failed;
}

}  // namespace sfx
