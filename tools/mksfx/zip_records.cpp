/*
 * Serializes a CentralEntry into the byte layouts of a ZIP file, and supplies the time conversions
 * and method names that go with them. The writers start from a zero-filled buffer and store fields
 * at the offsets given by the format header, so a field they do not set is zero. Each result is a
 * snapshot of the entry: CRC, sizes and offset must be final before the call that writes them.
 */
#include "tools/mksfx/zip_records.h"

#include <cstring>

namespace sfx::mksfx {

std::vector<uint8_t> LocalHeaderBytes(const CentralEntry& e) {
  std::vector<uint8_t> h(local::Size + e.Name.size());
  uint8_t* p = h.data();
  Put32(p, local::Signature, LocalSignature);
  Put16(p, local::VersionNeeded, e.VersionNeeded);
  Put16(p, local::Flags, e.Flags);
  Put16(p, local::Method, e.Method);
  Put16(p, local::Time, e.Time.Time);
  Put16(p, local::Date, e.Time.Date);
  Put32(p, local::Crc, e.Crc);
  Put32(p, local::CompressedSize, e.CompressedSize);
  Put32(p, local::UncompressedSize, e.UncompressedSize);
  // The cast keeps the low 16 bits while the buffer holds the whole name, so the two agree only
  // for names below 64 KiB.
  Put16(p, local::NameLength, static_cast<uint16_t>(e.Name.size()));
  Put16(p, local::ExtraLength, 0);
  std::memcpy(p + local::Size, e.Name.data(), e.Name.size());
  return h;
}

std::vector<uint8_t> CentralHeaderBytes(const CentralEntry& e) {
  constexpr size_t TimestampFieldSize = extra::BlockHeaderSize + extra::TimestampWithModifiedSize;
  // The space is reserved only when there is a time to write; the same condition guards the stores
  // below, which would otherwise run past the buffer.
  const size_t extraSize = e.UnixTime ? TimestampFieldSize : 0;
  std::vector<uint8_t> h(central::Size + e.Name.size() + extraSize);
  uint8_t* p = h.data();
  Put32(p, central::Signature, CentralSignature);
  Put16(p, central::VersionMadeBy, e.VersionMadeBy);
  Put16(p, central::VersionNeeded, e.VersionNeeded);
  Put16(p, central::Flags, e.Flags);
  Put16(p, central::Method, e.Method);
  Put16(p, central::Time, e.Time.Time);
  Put16(p, central::Date, e.Time.Date);
  Put32(p, central::Crc, e.Crc);
  Put32(p, central::CompressedSize, e.CompressedSize);
  Put32(p, central::UncompressedSize, e.UncompressedSize);
  Put16(p, central::NameLength, static_cast<uint16_t>(e.Name.size()));
  Put16(p, central::ExtraLength, static_cast<uint16_t>(extraSize));
  Put32(p, central::ExternalAttributes, e.ExternalAttributes);
  // Only the low 32 bits are stored, hence the rule that offsets stay below 4 GiB.
  Put32(p, central::LocalOffset, static_cast<uint32_t>(e.LocalOffset));
  std::memcpy(p + central::Size, e.Name.data(), e.Name.size());
  if (e.UnixTime) {
    uint8_t* field = p + central::Size + e.Name.size();
    Put16(field, extra::Tag, extra::ExtendedTimestampTag);
    Put16(field, extra::DataSize, extra::TimestampWithModifiedSize);
    uint8_t* data = field + extra::BlockHeaderSize;
    // The flags byte says which times follow; only the modification time is announced, matching
    // the single value stored next.
    data[extra::TimestampFlags] = extra::TimestampHasModified;
    Put32(data, extra::TimestampModified, *e.UnixTime);
  }
  return h;
}

std::array<uint8_t, descriptor::Size> DescriptorBytes(const CentralEntry& e) {
  std::array<uint8_t, descriptor::Size> d{};
  Put32(d.data(), descriptor::Signature, DescriptorSignature);
  Put32(d.data(), descriptor::Crc, e.Crc);
  Put32(d.data(), descriptor::CompressedSize, e.CompressedSize);
  Put32(d.data(), descriptor::UncompressedSize, e.UncompressedSize);
  return d;
}

std::array<uint8_t, end::Size> EndRecordBytes(uint16_t entries, uint32_t directorySize,
                                              uint32_t directoryOffset) {
  // The disk numbers and the comment length stay zero, and both entry counts below are equal, as a
  // one-disk archive needs.
  std::array<uint8_t, end::Size> r{};
  Put32(r.data(), end::Signature, EndSignature);
  Put16(r.data(), end::DiskEntries, entries);
  Put16(r.data(), end::TotalEntries, entries);
  Put32(r.data(), end::DirectorySize, directorySize);
  Put32(r.data(), end::DirectoryOffset, directoryOffset);
  return r;
}

std::optional<uint32_t> UnixTimeOf(std::time_t t) {
  // The sign is tested first, because a negative time cast to unsigned would turn into a huge
  // value.
  if (t < 0 || static_cast<uint64_t>(t) > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(t);
}

DosTime ToDosTime(std::time_t t, bool utc) {
  std::tm parts{};
  bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
  // tm_year counts from 1900, so 80 is 1980. The DOS year has 7 bits, which makes 1980 + 127 =
  // 2107 (tm_year 207) the last year that fits.
  if (!ok || parts.tm_year < 80) return DosEpoch;
  if (parts.tm_year > 207) {
    // 2107-12-31 23:59:58; seconds are stored halved, so 29 stands for 58.
    return DosTime{static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                   static_cast<uint16_t>((127 << 9) | (12 << 5) | 31)};
  }
  DosTime d;
  // Odd seconds round down: 13:45:31 is stored as 13, 45 and 15 (0x6DAF) and reads back as
  // 13:45:30.
  d.Time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
  // tm_mon starts at 0 and the DOS month at 1. 2024-03-15 gives 44, 3 and 15, or 0x586F.
  d.Date = static_cast<uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                 parts.tm_mday);
  return d;
}

std::string MethodName(uint16_t method) {
  switch (method) {
    case MethodStored:
      return "stored";
    case MethodShrunk:
      return "shrink";
    case MethodImploded:
      return "implode";
    case MethodDeflated:
      return "deflate";
    case MethodDeflate64:
      return "deflate64";
    case MethodBzip2:
      return "bzip2";
    case MethodLzma:
      return "lzma";
    case MethodZstandard:
      return "zstd";
    case MethodXz:
      return "xz";
    case MethodPpmd:
      return "ppmd";
    case MethodAesEncrypted:
      return "AES";
    default:
      // An unlisted method still gets a usable name, so error messages can show its number.
      return "method " + std::to_string(method);
  }
}

}  // namespace sfx::mksfx
