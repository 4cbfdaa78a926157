#include "archive/signed_image.h"

#include "archive/reader.h"

namespace sfx {

namespace {

// PE offsets, from the start of the file and of the headers that e_lfanew points to.
constexpr int32_t NewHeaderPointer = 0x3C;       // e_lfanew
constexpr uint32_t PeSignature = 0x00004550u;    // "PE\0\0"
constexpr int32_t OptionalHeaderSizeField = 20;  // after the signature: COFF header field
constexpr int32_t OptionalHeaderStart = 24;      // signature and COFF header
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
// Within the optional header: the number of data directories, and where they begin.
constexpr int32_t Pe32DirectoryCount = 92, Pe32Directories = 96;
constexpr int32_t Pe32PlusDirectoryCount = 108, Pe32PlusDirectories = 112;
constexpr uint32_t SecurityDirectory = 4;
constexpr int32_t DirectoryEntrySize = 8;  // file offset (for this entry) and size
constexpr uint64_t CertificateAlignment = 8;

bool ReadAt(int64_t position, void* buffer, uint32_t count) {
  if (position < 0 || position > LargestPosition) return false;
  SeekArchive(static_cast<int32_t>(position));
  uint32_t countRead = 0;
  return LastSeekPosition != -1 && ReadFile(ArchiveHandle, buffer, count, &countRead, nullptr) &&
         countRead == count;
}

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

}  // namespace

bool CertificateTableFollows(uint32_t storedSize, uint32_t fileSize) {
  if (fileSize <= storedSize) return false;
  uint8_t field[4];
  if (!ReadAt(NewHeaderPointer, field, 4)) return false;
  const int64_t pe = Le(field, 4);
  uint8_t coff[OptionalHeaderStart + 2];  // through the optional header's magic
  if (!ReadAt(pe, coff, sizeof coff) || Le(coff, 4) != PeSignature) return false;
  const uint32_t optionalSize = Le(coff + OptionalHeaderSizeField, 2);
  const uint16_t magic = static_cast<uint16_t>(Le(coff + OptionalHeaderStart, 2));
  if (magic != Pe32Magic && magic != Pe32PlusMagic) return false;
  const int32_t countField = magic == Pe32Magic ? Pe32DirectoryCount : Pe32PlusDirectoryCount;
  const int32_t directories = magic == Pe32Magic ? Pe32Directories : Pe32PlusDirectories;
  const int32_t entry = directories + static_cast<int32_t>(SecurityDirectory) * DirectoryEntrySize;
  if (optionalSize < static_cast<uint32_t>(entry + DirectoryEntrySize)) return false;
  const int64_t optional = pe + OptionalHeaderStart;
  if (!ReadAt(optional + countField, field, 4) || Le(field, 4) <= SecurityDirectory) return false;
  uint8_t directory[DirectoryEntrySize];
  if (!ReadAt(optional + entry, directory, sizeof directory)) return false;
  const uint64_t tableStart = Le(directory, 4), tableSize = Le(directory + 4, 4);
  const uint64_t padded = (uint64_t{storedSize} + CertificateAlignment - 1) / CertificateAlignment * CertificateAlignment;
  return tableSize > 0 && tableStart == padded && tableStart + tableSize == fileSize;
}

}  // namespace sfx
