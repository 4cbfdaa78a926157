/*
 * Works back from the end of a ZIP archive to its list of entries. The offset FindEndRecord
 * answers leads to the record that ReadEndRecord takes apart; the size and offset found there tell
 * the caller which bytes hold the directory, and ReadDirectoryEntry then yields one entry per
 * call. The caller's cursor is the only state carried between entries.
 */
#include "archive/central_directory.h"

namespace sfx {

namespace {

constexpr uint16_t AllOnes16 = 0xFFFF;
constexpr uint32_t AllOnes32 = 0xFFFFFFFFu;

}  // namespace

int32_t FindEndRecord(const uint8_t* tail, int32_t size) {
  // With fewer than end::Size bytes the first position is negative, so the loop is skipped and the
  // answer is -1.
  for (int32_t at = size - static_cast<int32_t>(end::Size); at >= 0; --at) {
    if (LoadU32(tail + at) != EndSignature) continue;
    const int32_t comment = LoadU16(tail + at + end::CommentLength);
    // Bytes after the comment are tolerated, but a signature whose claimed comment would overrun
    // the tail is passed over and the search goes on.
    if (at + static_cast<int32_t>(end::Size) + comment <= size) return at;
  }
  return -1;
}

EndRead ReadEndRecord(const uint8_t* record, uint32_t before, EndRecord* out) {
  const uint16_t onDisk = LoadU16(record + end::DiskEntries);
  const uint16_t total = LoadU16(record + end::TotalEntries);
  const uint32_t size = LoadU32(record + end::DirectorySize);
  const uint32_t offset = LoadU32(record + end::DirectoryOffset);
  // Tested before the disk fields, so an all-ones total that differs from the count on this disk
  // answers NeedsZip64, not SpansDisks.
  if (total == AllOnes16 || size == AllOnes32 || offset == AllOnes32 || before == Zip64LocatorSignature) {
    return EndRead::NeedsZip64;
  }
  if (LoadU16(record + end::ThisDisk) != 0 || LoadU16(record + end::DirectoryDisk) != 0 || onDisk != total) {
    return EndRead::SpansDisks;
  }
  *out = EndRecord{total, size, offset};
  return EndRead::Read;
}

DirectoryRead ReadDirectoryEntry(const uint8_t* bytes, int32_t size, int32_t* at, DirectoryEntry* out) {
  // In 64 bits the sums below cannot overflow, even with `*at` near the int32_t limit.
  const int64_t start = *at;
  if (start < 0 || start + static_cast<int64_t>(central::Size) > size) return DirectoryRead::Missing;
  const uint8_t* h = bytes + start;
  if (LoadU32(h + central::Signature) != CentralSignature) return DirectoryRead::Missing;
  const int64_t variable = static_cast<int64_t>(LoadU16(h + central::NameLength)) + LoadU16(h + central::ExtraLength) +
                           LoadU16(h + central::CommentLength);
  const int64_t next = start + static_cast<int64_t>(central::Size) + variable;
  // A header may end exactly at the last byte; past this test `next` fits int32_t, because `size`
  // does.
  if (next > size) return DirectoryRead::CutOff;
  out->VersionMadeBy = LoadU16(h + central::VersionMadeBy);
  out->VersionNeeded = LoadU16(h + central::VersionNeeded);
  out->Flags = LoadU16(h + central::Flags);
  out->Method = LoadU16(h + central::Method);
  out->ModTime = LoadU16(h + central::Time);
  out->ModDate = LoadU16(h + central::Date);
  out->Crc32 = LoadU32(h + central::Crc);
  out->CompressedSize = LoadU32(h + central::CompressedSize);
  out->UncompressedSize = LoadU32(h + central::UncompressedSize);
  out->NameLength = LoadU16(h + central::NameLength);
  out->ExtraLength = LoadU16(h + central::ExtraLength);
  out->LocalOffset = LoadU32(h + central::LocalOffset);
  out->ExternalAttributes = LoadU32(h + central::ExternalAttributes);
  out->Name = h + central::Size;
  out->Extra = out->Name + out->NameLength;
  if (out->LocalOffset == AllOnes32 || out->CompressedSize == AllOnes32 || out->UncompressedSize == AllOnes32) {
    return DirectoryRead::NeedsZip64;
  }
  *at = static_cast<int32_t>(next);
  return DirectoryRead::Read;
}

}  // namespace sfx
