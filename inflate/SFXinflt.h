// The Deflate decoder (RFC 1951, raw streams) for compression method 8.
//
// InflateEntry decodes the current entry (inflate/entry_io.h): it reads BytesRemaining bytes
// from ArchiveHandle's current position in chunks of at most 32,768 bytes as the archive holds
// them (ReadEntryBytes) and, when LocalHeader.Flags bit 0 is set, deciphers them itself with
// ZipKeys, each byte once, before it decodes it, and writes the output in chunks
// of 32,768 bytes plus one final partial chunk (WriteEntryOutput), folding every byte written
// into RunningCrc. It reports nothing: a bad stream shows only as a CRC mismatch. It always
// terminates, whatever the input. InflateEntry() decodes MainEntry with the installer's decoder,
// one entry at a time; a decoder state (inflate_state.h) decodes one entry at a time, and
// decoders of their own may run on other threads at once, each on an EntryState of its own.
//
// No entry writes more than its declared uncompressed size: decoding stops at the first write
// that would pass it, and the entry fails its CRC check (WriteEntryOutput).
//
// The output area and the input buffer (about 97 KiB) are allocated by a decoder's first entry
// and kept for the next ones until ReleaseInflateBuffers, which also frees the decoding tables it
// keeps for reuse (decode_tables.h); running out of memory for them ends the process. A table that
// cannot be allocated is reported by BuildDecodingTable (decode_tables.h, result 3).
#pragma once

#include <cstdint>

#include "inflate/decode_tables.h"
#include "inflate/entry_io.h"

namespace sfx {

struct InflateState;

void InflateEntry(InflateState& decoder, EntryState& entry);
void ReleaseInflateBuffers(InflateState& decoder);

// The same with the installer's decoder (MainInflate) and entry (MainEntry).
void InflateEntry();
void ReleaseInflateBuffers();

}  // namespace sfx
