// The data of one entry decoded and verified, with no user interface: what ExtractEntry, the
// stub's --check and mksfx --test share. Apart from extract.h so that a program that only
// verifies links no window code.
//
// DecodeEntryData(decoder, entry) decodes `entry` (its LocalHeader, its handle at the data to
// read) with `decoder` into its OutputHandle; DecodeEntryData() and CopyStored() do it for the
// installer's entry (MainEntry, MainInflate), on its one thread. DecodeEntryData presets the
// entry's RunningCrc and BytesRemaining (the compressed size, less the encryption header when
// encrypted), runs CopyStored or InflateEntry, and answers Verified when
// the complement of RunningCrc equals the header's Crc32, Failed when not, UnknownMethod (nothing
// read or written) for a method other than 0 and 8. It shows nothing.
//
// CopyStored copies BytesRemaining bytes from ArchiveHandle to OutputHandle in chunks of at most
// StoredChunkSize, deciphering them in place when the entry is encrypted and folding every byte
// that WriteFile reports written into RunningCrc. A read that delivers nothing while bytes
// remain ends the copy; the CRC comparison then reports the entry.
//
// Both write through WriteEntryOutput (entry_io.h), so no entry writes more than its declared
// uncompressed size; one whose data would go past it fails its check.
#pragma once

#include <cstdint>

namespace sfx {

constexpr int32_t StoredChunkSize = 32768;

enum class DecodeResult { Verified, Failed, UnknownMethod };

struct EntryState;
struct InflateState;

DecodeResult DecodeEntryData(InflateState& decoder, EntryState& entry);
void CopyStored(EntryState& entry);
DecodeResult DecodeEntryData();
void CopyStored();

}  // namespace sfx
