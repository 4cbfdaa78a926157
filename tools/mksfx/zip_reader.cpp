/*
 * Turns a ZIP archive in memory into a list of entries with absolute file offsets, then decodes
 * single entries on request. ReadZipDirectory locates the end record, works out how far the
 * archive's own offsets are displaced, and walks the central directory, checking each entry's
 * local header and data range before listing it. DecodeEntry indexes the buffer by DataOffset
 * without testing bounds again, so it needs an entry that ReadZipDirectory listed for that same
 * buffer. The decoders share one pattern of growing output and report through their return value
 * and the output's size, from which DecodeEntry makes the errors.
 */
#include "tools/mksfx/zip_reader.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/central_directory.h"
#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {

// Being noreturn, it can end a switch case or a failed check without a break or return after it.
[[noreturn]] void Damaged(const std::string& label, const std::string& what) {
  throw Error(label + ": damaged ZIP archive: " + what);
}

// Makes room after the `used` bytes of `out` for more output: twice what is there, at least
// 64 KiB, never more than `cap` in all. Returns false when `out` already holds `cap` bytes.
bool Grow(std::vector<uint8_t>& out, size_t used, size_t cap) {
  if (used < out.size()) return true;
  if (used >= cap) return false;
  // With cap 100001 the buffer goes from 0 to 65536 bytes, then to 100001, since doubling would
  // pass the cap.
  out.resize(std::min(cap, std::max<size_t>(used * 2, size_t(1) << 16)));
  return true;
}

// Each decoder below fills `out` with what the stream decodes to, up to `cap` bytes, and
// returns true when the stream ended there. The caller gives cap = stated size + 1, so output
// beyond the stated size shows as out.size() == cap.

// Method 8: raw Deflate.
bool DecodeDeflate(const uint8_t* data, uint32_t size, size_t cap, std::vector<uint8_t>& out) {
  z_stream s{};
  // Negative window bits select raw Deflate, which has no zlib header or checksum around it, as
  // ZIP stores it.
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  // Frees the decoder's state on every way out, also when resizing `out` throws.
  std::unique_ptr<z_stream, int (*)(z_stream*)> done(&s, inflateEnd);
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = size;
  size_t used = 0;
  int r = Z_OK;
  // A stream cut short needs no test of its own here: with no input left inflate returns
  // Z_BUF_ERROR, which ends the loop.
  while (r == Z_OK && Grow(out, used, cap)) {
    s.next_out = out.data() + used;
    // avail_out is narrower than size_t on 64-bit systems, so at most 1 GiB is offered at a time;
    // the next round offers the rest.
    s.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - used, 1u << 30));
    const uInt room = s.avail_out;
    r = inflate(&s, Z_NO_FLUSH);
    used += room - s.avail_out;
  }
  out.resize(used);
  return r == Z_STREAM_END;
}

// Method 12: one bzip2 stream.
bool DecodeBzip2(const uint8_t* data, uint32_t size, size_t cap, std::vector<uint8_t>& out) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) throw std::bad_alloc();
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> done(&s, BZ2_bzDecompressEnd);
  s.next_in = const_cast<char*>(reinterpret_cast<const char*>(data));
  s.avail_in = size;
  size_t used = 0;
  int r = BZ_OK;
  while (r == BZ_OK && Grow(out, used, cap)) {
    s.next_out = reinterpret_cast<char*>(out.data() + used);
    s.avail_out = static_cast<unsigned>(std::min<size_t>(out.size() - used, 1u << 30));
    const unsigned room = s.avail_out;
    // Kept so that the test below fires only when the call began with no input; a call that used
    // up the last bytes gets another round, as output may still be pending.
    const unsigned inBefore = s.avail_in;
    r = BZ2_bzDecompress(&s);
    used += room - s.avail_out;
    // A cut stream returns BZ_OK with input gone and output to spare: no progress is possible.
    if (r == BZ_OK && s.avail_out > 0 && s.avail_in == 0 && s.avail_in == inBefore) break;
  }
  out.resize(used);
  return r == BZ_STREAM_END;
}

// Method 14: the LZMA header (format/zip_format.h: lzma::), the LZMA1 properties, then the raw
// stream, which may or may not end with an end marker. Told the stated size, the decoder stops
// there by itself.
bool DecodeLzma(const uint8_t* data, uint32_t size, size_t cap, std::vector<uint8_t>& out) {
  if (size < lzma::Size) return false;
  const uint32_t propsSize = LoadU16(data + lzma::PropertiesSize);
  // Subtracting from `size`, already known to hold the header, cannot wrap, whereas adding to
  // propsSize would need a check of its own.
  if (propsSize > size - lzma::Size) return false;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, data + lzma::Size, propsSize) != LZMA_OK) return false;
  // lzma_properties_decode was given no allocator, so the options come from malloc and are
  // released with free.
  std::unique_ptr<void, void (*)(void*)> options(filters[0].options, free);
  auto* settings = static_cast<lzma_options_lzma*>(filters[0].options);
  // The extended LZMA1 filter is the one that takes a known output size and lets the end marker be
  // optional; the properties decoded above carry over.
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  settings->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  // cap is the stated size + 1, so this gives back the stated size.
  lzma_set_ext_size(*settings, cap - 1);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> done(&s, lzma_end);
  s.next_in = data + lzma::Size + propsSize;
  s.avail_in = size - lzma::Size - propsSize;
  size_t used = 0;
  lzma_ret r = LZMA_OK;
  while (r == LZMA_OK && Grow(out, used, cap)) {
    s.next_out = out.data() + used;
    s.avail_out = out.size() - used;
    const size_t room = s.avail_out;
    // LZMA_FINISH says that no more input follows. On a cut stream lzma_code stops making progress
    // and returns LZMA_BUF_ERROR, which ends the loop.
    r = lzma_code(&s, LZMA_FINISH);
    used += room - s.avail_out;
  }
  out.resize(used);
  return r == LZMA_STREAM_END;
}

}  // namespace

bool IsFolderName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

ZipDirectory ReadZipDirectory(const uint8_t* file, size_t size, const std::string& label) {
  // The end record as the installer finds and reads it (archive/central_directory.h).
  const size_t tailSize = std::min(size, end::LargestDistanceFromEnd + end::Zip64LocatorDistance);
  // Only the tail of the file is searched, so `found` counts from the tail's start and is turned
  // into a file offset below.
  const int32_t found = FindEndRecord(file + (size - tailSize), static_cast<int32_t>(tailSize));
  if (found < 0) throw Error(label + ": not a ZIP archive (no end of central directory)");
  const size_t endAt = size - tailSize + static_cast<size_t>(found);
  // The four bytes where a ZIP64 locator would begin, or 0 when the file has no room for one
  // before the end record.
  const uint32_t before = endAt >= end::Zip64LocatorDistance ? LoadU32(file + (endAt - end::Zip64LocatorDistance)) : 0;
  EndRecord record{};
  switch (ReadEndRecord(file + endAt, before, &record)) {
    case EndRead::NeedsZip64:
      throw Error(label + ": ZIP64 archives are not supported");
    case EndRead::SpansDisks:
      throw Error(label + ": archives split over several disks are not supported");
    case EndRead::Read:
      break;
  }
  const uint32_t count = record.EntryCount;
  const uint32_t dirSize = record.DirectorySize;
  const uint32_t dirOffset = record.DirectoryOffset;
  // Added in 64 bits, since two 32-bit values could wrap to a small sum and pass. It also keeps
  // the subtraction for Shift from going below zero.
  if (uint64_t(dirOffset) + dirSize > endAt)
    Damaged(label, "the central directory lies past its end");

  // ReadDirectoryEntry takes its size and position as int32_t.
  if (dirSize > static_cast<uint32_t>(LargestPosition)) Damaged(label, "the central directory claims 2 GiB or more");

  ZipDirectory dir;
  // The directory is taken to end right where the end record starts. If it claims offset 5000 and
  // size 100 but the end record is at 6100, Shift is 1000 and the directory really starts at 6000.
  dir.Shift = endAt - (uint64_t(dirOffset) + dirSize);
  dir.DirectoryOffset = dirOffset + dir.Shift;
  const uint8_t* directory = file + dir.DirectoryOffset;
  int32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    DirectoryEntry listed{};
    switch (ReadDirectoryEntry(directory, static_cast<int32_t>(dirSize), &at, &listed)) {
      case DirectoryRead::Read:
        break;
      case DirectoryRead::Missing:
        Damaged(label, "central directory entry " + std::to_string(i + 1) + " is missing");
      case DirectoryRead::CutOff:
        Damaged(label, "central directory entry " + std::to_string(i + 1) + " is cut off");
      case DirectoryRead::NeedsZip64:
        throw Error(label + ": ZIP64 archives are not supported");
    }
    ZipEntry e;
    e.Name.assign(reinterpret_cast<const char*>(listed.Name), listed.NameLength);
    e.VersionMadeBy = listed.VersionMadeBy;
    e.VersionNeeded = listed.VersionNeeded;
    e.Time = DosTime{listed.ModTime, listed.ModDate};
    e.Flags = listed.Flags;
    e.Method = listed.Method;
    e.Crc = listed.Crc32;
    e.CompressedSize = listed.CompressedSize;
    e.UncompressedSize = listed.UncompressedSize;
    e.ExternalAttributes = listed.ExternalAttributes;
    // From here on the offset counts from the start of the buffer, so later code must not add
    // Shift again.
    e.LocalOffset = listed.LocalOffset + dir.Shift;

    // The local header as the installer reads it, in one piece.
    LocalHeaderRecord h{};
    if (!FitsIn(size, e.LocalOffset, local::Size)) {
      Damaged(label, "'" + e.Name + "' has no local header where the directory says");
    }
    // Copied out because the header may start at any address, where reading it through a struct
    // pointer could be misaligned.
    std::memcpy(&h, file + e.LocalOffset, local::Size);
    if (h.Signature != LocalSignature) {
      Damaged(label, "'" + e.Name + "' has no local header where the directory says");
    }
    e.LocalFlags = h.Flags;
    e.LocalTime = DosTime{h.ModTime, h.ModDate};
    if (!FitsIn(size, e.LocalOffset + local::Size, h.NameLength)) {
      Damaged(label, "the local header of '" + e.Name + "' is cut off");
    }
    // The lengths must be the local header's own: its extra field may differ in size from the one
    // in the central directory.
    e.DataOffset = e.LocalOffset + local::Size + h.NameLength + h.ExtraLength;
    // The span is the directory's offset, not the file size, so data cannot overlap the directory.
    // An extra field that runs too far is caught here as well, since it pushes DataOffset past the
    // span.
    if (!FitsIn(dir.DirectoryOffset, e.DataOffset, e.CompressedSize)) {
      Damaged(label, "the data of '" + e.Name + "' runs past the central directory");
    }
    dir.Entries.push_back(std::move(e));
  }
  return dir;
}

std::vector<uint8_t> DecodeEntry(const uint8_t* file, const ZipEntry& entry,
                                 const std::string& label) {
  const uint8_t* data = file + entry.DataOffset;
  const std::string name = "'" + entry.Name + "'";
  std::vector<uint8_t> out;
  if (entry.Method == MethodStored) {
    if (entry.CompressedSize != entry.UncompressedSize) {
      Damaged(label, name + " is stored, but its two sizes differ");
    }
    out.assign(data, data + entry.CompressedSize);
  } else if (entry.Method == MethodDeflated || entry.Method == MethodBzip2 ||
             entry.Method == MethodLzma) {
    const size_t cap = size_t(entry.UncompressedSize) + 1;
    const bool ended =
        entry.Method == MethodDeflated ? DecodeDeflate(data, entry.CompressedSize, cap, out)
        : entry.Method == MethodBzip2  ? DecodeBzip2(data, entry.CompressedSize, cap, out)
                                       : DecodeLzma(data, entry.CompressedSize, cap, out);
    // Tested before `ended`: with 100 bytes stated, cap is 101, and a longer stream is stopped at
    // 101 bytes without reaching its end. The other order would report it as broken off.
    if (out.size() == cap) {
      Damaged(label, name + " decodes to more than the " +
                         std::to_string(entry.UncompressedSize) + " bytes it claims");
    }
    if (!ended || out.size() != entry.UncompressedSize) {
      Damaged(label, name + " does not decode to its stated size: it claims " +
                         std::to_string(entry.UncompressedSize) + " bytes, its " +
                         std::to_string(entry.CompressedSize) + " compressed bytes give " +
                         std::to_string(out.size()) + (ended ? "" : " before they break off"));
    }
  } else {
    throw Error(label + ": " + name + " uses " + MethodName(entry.Method) +
                " compression, which mksfx cannot decode; re-create the archive with deflate"
                " (zip's default) and pack again");
  }
  // The CRC covers the uncompressed bytes, so this one check serves stored and decoded entries
  // alike.
  if (libdeflate_crc32(0, out.data(), out.size()) != entry.Crc) {
    Damaged(label, name + " fails its CRC-32 check");
  }
  return out;
}

}  // namespace sfx::mksfx
