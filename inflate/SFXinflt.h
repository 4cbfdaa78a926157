// The Deflate decoder (RFC 1951, raw streams) for compression method 8.
//
// InflateEntry decodes the current entry (inflate/entry_io.h): it reads BytesRemaining bytes
// from ArchiveHandle's current position in chunks of at most 32,768 bytes, deciphering them with
// ZipKeys when LocalHeader.Flags bit 0 is set, and writes the output to OutputHandle in chunks of
// 32,768 bytes plus one final partial chunk, folding every byte that WriteFile reports written
// into RunningCrc. It reports nothing: a bad stream shows only as a CRC mismatch. It always
// terminates, whatever the input. Not reentrant: one entry at a time.
#pragma once

#include <cstdint>

#include "inflate/entry_io.h"

namespace sfx {

void InflateEntry();

}  // namespace sfx
