#include "tools/mksfx/zip_reader.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <lzma.h>

#include <memory>

#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {

[[noreturn]] void Damaged(const std::string& label, const std::string& what) {
  throw Error(label + ": damaged ZIP archive: " + what);
}

// The end record: the last signature from which the record and its comment reach exactly
// the end of the file. A comment holds at most 65,535 bytes.
size_t FindEndRecord(const uint8_t* file, size_t size, const std::string& label) {
  if (size < end::Size) throw Error(label + ": not a ZIP archive (no end of central directory)");
  const size_t lowest = size - end::Size > 0xFFFF ? size - end::Size - 0xFFFF : 0;
  for (size_t at = size - end::Size + 1; at-- > lowest;) {
    if (Get32(file, at) == EndSignature &&
        at + end::Size + Get16(file, at + end::CommentLength) == size) {
      return at;
    }
  }
  throw Error(label + ": not a ZIP archive (no end of central directory)");
}

// Method 12: one bzip2 stream.
bool DecodeBzip2(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
  uint8_t spare = 0;
  unsigned int produced = static_cast<unsigned int>(out.size());
  int r = BZ2_bzBuffToBuffDecompress(
      reinterpret_cast<char*>(out.empty() ? &spare : out.data()), &produced,
      const_cast<char*>(reinterpret_cast<const char*>(data)), size, 0, 0);
  return r == BZ_OK && produced == out.size();
}

// Method 14: a 4-byte header (LZMA SDK version u8 u8, properties size u16), the LZMA1
// properties, then the raw stream, which may or may not end with an end marker.
bool DecodeLzma(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out) {
  if (size < 4) return false;
  const uint32_t propsSize = Get16(data, 2);
  if (propsSize > size - 4) return false;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, data + 4, propsSize) != LZMA_OK) return false;
  std::unique_ptr<void, void (*)(void*)> options(filters[0].options, free);
  auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  lzma->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*lzma, out.size());
  uint8_t spare = 0;
  size_t inPos = 0, outPos = 0;
  lzma_ret r =
      lzma_raw_buffer_decode(filters, nullptr, data + 4 + propsSize, &inPos, size - 4 - propsSize,
                             out.empty() ? &spare : out.data(), &outPos, out.size());
  return r == LZMA_OK && outPos == out.size();
}

}  // namespace

bool IsFolderName(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

ZipDirectory ReadZipDirectory(const uint8_t* file, size_t size, const std::string& label) {
  const size_t endAt = FindEndRecord(file, size, label);
  const uint16_t count = Get16(file, endAt + end::TotalEntries);
  const uint32_t dirSize = Get32(file, endAt + end::DirectorySize);
  const uint32_t dirOffset = Get32(file, endAt + end::DirectoryOffset);
  if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF ||
      (endAt >= 20 && Get32(file, endAt - 20) == Zip64LocatorSignature)) {
    throw Error(label + ": ZIP64 archives are not supported");
  }
  if (Get16(file, endAt + end::ThisDisk) != 0 || Get16(file, endAt + end::DirectoryDisk) != 0 ||
      Get16(file, endAt + end::DiskEntries) != count) {
    throw Error(label + ": archives split over several disks are not supported");
  }
  if (uint64_t(dirOffset) + dirSize > endAt)
    Damaged(label, "the central directory lies past its end");

  ZipDirectory dir;
  dir.Shift = endAt - (uint64_t(dirOffset) + dirSize);
  dir.DirectoryOffset = dirOffset + dir.Shift;
  size_t at = dir.DirectoryOffset;
  for (uint32_t i = 0; i < count; ++i) {
    if (!FitsIn(endAt, at, central::Size) || Get32(file, at) != CentralSignature) {
      Damaged(label, "central directory entry " + std::to_string(i + 1) + " is missing");
    }
    ZipEntry e;
    e.VersionMadeBy = Get16(file, at + central::VersionMadeBy);
    e.Flags = Get16(file, at + central::Flags);
    e.Method = Get16(file, at + central::Method);
    e.Crc = Get32(file, at + central::Crc);
    e.CompressedSize = Get32(file, at + central::CompressedSize);
    e.UncompressedSize = Get32(file, at + central::UncompressedSize);
    e.ExternalAttributes = Get32(file, at + central::ExternalAttributes);
    const uint32_t localOffset = Get32(file, at + central::LocalOffset);
    const size_t nameLength = Get16(file, at + central::NameLength);
    const size_t recordSize = central::Size + nameLength + Get16(file, at + central::ExtraLength) +
                              Get16(file, at + central::CommentLength);
    if (!FitsIn(endAt, at, recordSize)) {
      Damaged(label, "central directory entry " + std::to_string(i + 1) + " is cut off");
    }
    e.Name.assign(reinterpret_cast<const char*>(file + at + central::Size), nameLength);
    if (e.CompressedSize == 0xFFFFFFFF || e.UncompressedSize == 0xFFFFFFFF ||
        localOffset == 0xFFFFFFFF) {
      throw Error(label + ": ZIP64 archives are not supported");
    }
    at += recordSize;

    e.LocalOffset = localOffset + dir.Shift;
    if (!FitsIn(size, e.LocalOffset, local::Size) || Get32(file, e.LocalOffset) != LocalSignature) {
      Damaged(label, "'" + e.Name + "' has no local header where the directory says");
    }
    const uint8_t* h = file + e.LocalOffset;
    e.LocalFlags = Get16(h, local::Flags);
    e.LocalMethod = Get16(h, local::Method);
    e.LocalTime = DosTime{Get16(h, local::Time), Get16(h, local::Date)};
    e.LocalCrc = Get32(h, local::Crc);
    e.LocalCompressedSize = Get32(h, local::CompressedSize);
    e.LocalUncompressedSize = Get32(h, local::UncompressedSize);
    e.LocalNameLength = Get16(h, local::NameLength);
    e.LocalExtraLength = Get16(h, local::ExtraLength);
    if (!FitsIn(size, e.LocalOffset + local::Size, e.LocalNameLength)) {
      Damaged(label, "the local header of '" + e.Name + "' is cut off");
    }
    e.LocalName.assign(reinterpret_cast<const char*>(h + local::Size), e.LocalNameLength);
    e.DataOffset = e.LocalOffset + local::Size + e.LocalNameLength + e.LocalExtraLength;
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
  std::vector<uint8_t> out;
  if (entry.Method == MethodStored) {
    if (entry.CompressedSize != entry.UncompressedSize) {
      Damaged(label, "'" + entry.Name + "' is stored, but its two sizes differ");
    }
    out.assign(data, data + entry.CompressedSize);
  } else if (entry.Method == MethodDeflated) {
    std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) throw std::bad_alloc();
    out.resize(entry.UncompressedSize);
    size_t inUsed = 0;
    libdeflate_result r = libdeflate_deflate_decompress_ex(
        d.get(), data, entry.CompressedSize, out.data(), out.size(), &inUsed, nullptr);
    if (r != LIBDEFLATE_SUCCESS) {
      Damaged(label, "'" + entry.Name + "' does not inflate to its stated size");
    }
  } else if (entry.Method == MethodBzip2 || entry.Method == MethodLzma) {
    out.resize(entry.UncompressedSize);
    const bool ok = entry.Method == MethodBzip2 ? DecodeBzip2(data, entry.CompressedSize, out)
                                                : DecodeLzma(data, entry.CompressedSize, out);
    if (!ok) {
      Damaged(label, "'" + entry.Name + "' does not decode to its stated size");
    }
  } else {
    throw Error(label + ": '" + entry.Name + "' uses " + MethodName(entry.Method) +
                " compression, which mksfx cannot decode; re-create the archive with deflate"
                " (zip's default) and pack again");
  }
  if (libdeflate_crc32(0, out.data(), out.size()) != entry.Crc) {
    Damaged(label, "'" + entry.Name + "' fails its CRC-32 check");
  }
  return out;
}

}  // namespace sfx::mksfx
