/*
 * Decodes one entry's data and judges it by its CRC-32. DecodeEntryData presets the running CRC
 * and the count of bytes left in the EntryState before it hands the entry to CopyStored or
 * InflateEntry; CopyStored counts those bytes down, so calling it directly relies on the caller
 * having set both.
 */
#include "archive/entry_data.h"

#include <cstdlib>

#include "format/zip_format.h"
#include "inflate/SFXinflt.h"
#include "inflate/entry_io.h"
#include "inflate/inflate_state.h"
#include "support/text.h"

namespace sfx {

void CopyStored(EntryState& entry) {
  BeginEntryOutput(entry);
  // A compressed size smaller than the encryption header makes the count negative; without this
  // test it would reach malloc as a huge size_t.
  if (entry.BytesRemaining <= 0) return;
  const int32_t capacity = MinInt(entry.BytesRemaining, StoredChunkSize);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
  if (!buffer) std::abort();
  while (entry.BytesRemaining > 0) {
    const int32_t got = ReadEntryInput(entry, buffer, MinInt(entry.BytesRemaining, StoredChunkSize));
    if (got == 0) break;
    entry.BytesRemaining -= got;
    if (!WriteEntryOutput(entry, buffer, got)) break;
  }
  std::free(buffer);
}

DecodeResult DecodeEntryData(InflateState& decoder, EntryState& entry) {
  const LocalHeaderRecord& header = entry.LocalHeader;
  entry.RunningCrc = 0xFFFFFFFFu;
  entry.BytesRemaining = static_cast<int32_t>(header.CompressedSize);
  if (header.Flags & FlagEncrypted) entry.BytesRemaining -= EncryptionHeaderSize;
  if (header.Method == MethodStored) {
    CopyStored(entry);
  } else if (header.Method == MethodDeflated) {
    InflateEntry(decoder, entry);
  } else {
    return DecodeResult::UnknownMethod;
  }
  // With no data the preset stays, and its complement is 0, the CRC-32 of nothing.
  return (entry.RunningCrc ^ 0xFFFFFFFFu) == header.Crc32 ? DecodeResult::Verified : DecodeResult::Failed;
}

DecodeResult DecodeEntryData() { return DecodeEntryData(MainInflate, MainEntry); }

void CopyStored() { CopyStored(MainEntry); }

}  // namespace sfx
