// Reading a whole ZIP archive held in memory: the central directory, each entry's local
// header, and the entry's uncompressed content.
//
// ReadZipDirectory finds and reads the end record as the installer does
// (archive/central_directory.h: the last one whose record and comment fit in the file), walks the
// central directory and looks at every entry's local header to find where its data starts.
// Sizes and the CRC come from the central directory, which is right even where a streaming
// writer left zeros in the local header and put the real values in a data descriptor. When
// bytes precede the archive that its own offsets do not count (an archive appended to a
// program), every offset is moved by that amount (`Shift`). Everything is checked against the
// buffer's bounds. Errors (Error): "<label>: not a ZIP archive (no end of central directory)",
// "<label>: damaged ZIP archive: <what>", "<label>: ZIP64 archives are not supported",
// "<label>: archives split over several disks are not supported".
//
// DecodeEntry returns the content of an entry that is not encrypted: stored entries as they
// are, deflated ones through zlib, bzip2 (method 12) through libbz2 and LZMA (method 14)
// through liblzma; the CRC-32 and size are checked. The sizes an archive states are not
// trusted for memory: the output grows only as the decoder really produces bytes, and never
// past the stated size, so a small archive that claims a huge entry costs no more memory than
// its data decodes to. Errors: "<label>: '<name>' uses <method> compression, which mksfx
// cannot decode; ...", "<label>: damaged ZIP archive: '<name>' ..." (among them "does not
// decode to its stated size: it claims N bytes, ..." and "decodes to more than the N bytes
// it claims").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {

// The central directory's record (LocalOffset counted from the start of the file, Shift
// included), and what only the local header tells.
struct ZipEntry : CentralEntry {
  uint64_t DataOffset = 0;  // file offset of the first data byte
  // An encrypted entry's check byte depends on these two as the local header has them.
  uint16_t LocalFlags = 0;
  DosTime LocalTime;
};

struct ZipDirectory {
  std::vector<ZipEntry> Entries;  // in central directory order
  uint64_t DirectoryOffset = 0;   // file offset of the first central header (Shift included)
  uint64_t Shift = 0;             // bytes before the archive that its offsets do not count
};

ZipDirectory ReadZipDirectory(const uint8_t* file, size_t size, const std::string& label);

std::vector<uint8_t> DecodeEntry(const uint8_t* file, const ZipEntry& entry,
                                 const std::string& label);

// True for a name that ends in '/' or '\': a folder entry.
bool IsFolderName(const std::string& name);

}  // namespace sfx::mksfx
