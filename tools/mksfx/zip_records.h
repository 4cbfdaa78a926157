// ZIP records as mksfx reads and writes them: the local file header, the central directory
// header and the end-of-central-directory record, with little-endian field access, and the
// writers that turn one CentralEntry into header bytes.
//
// Each record is described once, field by field, by the offsets below; the sizes are derived
// from the last field and checked. Readers take a byte span and an offset and never read past
// the span: callers check `offset + RecordSize <= span size` first (FitsIn does that).
// The writers allocate their result; nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <array>
#include <string>
#include <vector>

namespace sfx::mksfx {

constexpr uint32_t LocalSignature = 0x04034B50;    // "PK\3\4"
constexpr uint32_t CentralSignature = 0x02014B50;  // "PK\1\2"
constexpr uint32_t EndSignature = 0x06054B50;      // "PK\5\6"
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint32_t DescriptorSignature = 0x08074B50;  // "PK\7\8"

constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagDataDescriptor = 0x0008;
constexpr uint16_t FlagUtf8Name = 0x0800;

constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodBzip2 = 12;
constexpr uint16_t MethodLzma = 14;

// Local file header: signature u32, version needed u16, flags u16, method u16, time u16,
// date u16, CRC-32 u32, compressed size u32, uncompressed size u32, name length u16,
// extra length u16; the name and the extra field follow.
namespace local {
constexpr size_t Signature = 0, VersionNeeded = 4, Flags = 6, Method = 8, Time = 10, Date = 12,
                 Crc = 14, CompressedSize = 18, UncompressedSize = 22, NameLength = 26,
                 ExtraLength = 28, Size = ExtraLength + 2;
static_assert(Size == 30, "a local header is 30 bytes");
}  // namespace local

// Central directory header: signature u32, version made by u16, version needed u16, flags u16,
// method u16, time u16, date u16, CRC-32 u32, compressed size u32, uncompressed size u32,
// name length u16, extra length u16, comment length u16, first disk u16, internal
// attributes u16, external attributes u32, local header offset u32; then name, extra, comment.
namespace central {
constexpr size_t Signature = 0, VersionMadeBy = 4, VersionNeeded = 6, Flags = 8, Method = 10,
                 Time = 12, Date = 14, Crc = 16, CompressedSize = 20, UncompressedSize = 24,
                 NameLength = 28, ExtraLength = 30, CommentLength = 32, FirstDisk = 34,
                 InternalAttributes = 36, ExternalAttributes = 38, LocalOffset = 42,
                 Size = LocalOffset + 4;
static_assert(Size == 46, "a central directory header is 46 bytes");
}  // namespace central

// End of central directory: signature u32, this disk u16, directory's disk u16, entries on
// this disk u16, entries in total u16, directory size u32, directory offset u32, comment
// length u16; then the comment.
namespace end {
constexpr size_t Signature = 0, ThisDisk = 4, DirectoryDisk = 6, DiskEntries = 8, TotalEntries = 10,
                 DirectorySize = 12, DirectoryOffset = 16, CommentLength = 20,
                 Size = CommentLength + 2;
static_assert(Size == 22, "the end record is 22 bytes");
}  // namespace end

// Data descriptor after an entry's data (flags bit 3): signature u32, CRC-32 u32, compressed
// size u32, uncompressed size u32. Without its optional signature it is 12 bytes.
namespace descriptor {
constexpr size_t Signature = 0, Crc = 4, CompressedSize = 8, UncompressedSize = 12,
                 Size = UncompressedSize + 4, SizeWithoutSignature = Size - 4;
static_assert(Size == 16, "a signed data descriptor is 16 bytes");
}  // namespace descriptor

// Unix file types as the high half of the external attributes holds them (made by Unix).
constexpr uint32_t UnixRegularFile = 0100000;
constexpr uint32_t UnixFolder = 0040000;
// The DOS attribute bit of a folder, in the low half.
constexpr uint32_t DosFolderAttribute = 0x10;

// The 12-byte header that starts the data of an encrypted entry.
constexpr size_t EncryptionHeaderSize = 12;

inline bool FitsIn(size_t spanSize, size_t offset, size_t count) {
  return offset <= spanSize && count <= spanSize - offset;
}

inline uint16_t Get16(const uint8_t* p, size_t at) {
  return static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
}
inline uint32_t Get32(const uint8_t* p, size_t at) {
  return static_cast<uint32_t>(p[at]) | (static_cast<uint32_t>(p[at + 1]) << 8) |
         (static_cast<uint32_t>(p[at + 2]) << 16) | (static_cast<uint32_t>(p[at + 3]) << 24);
}
inline void Put16(uint8_t* p, size_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A DOS date and time: time = hour << 11 | minute << 5 | second / 2, date = (year - 1980) << 9
// | month << 5 | day.
struct DosTime {
  uint16_t Time = 0;
  uint16_t Date = 0;
};

// 1980-01-01 00:00:00, the earliest DOS time; used when no time is known.
constexpr DosTime DosEpoch{0, (1 << 5) | 1};

// The DOS time of `t`, broken down in UTC (`utc`) or local time. Moments before 1980 give
// DosEpoch, after 2107 the last representable moment.
DosTime ToDosTime(std::time_t t, bool utc);

// One entry as the central directory records it. The local header repeats every field but
// VersionMadeBy, ExternalAttributes and LocalOffset. Writers take LocalOffset below 4 GiB
// (mksfx keeps whole installers below 2 GiB); a reader counts it from the start of the file.
struct CentralEntry {
  std::string Name;  // as stored; the writers take it below 64 KiB
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  DosTime Time;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t ExternalAttributes = 0;
  uint64_t LocalOffset = 0;
};

// The local header of `e` followed by its name, with no extra field.
std::vector<uint8_t> LocalHeaderBytes(const CentralEntry& e);

// The central directory header of `e` followed by its name; no extra field or comment.
std::vector<uint8_t> CentralHeaderBytes(const CentralEntry& e);

// The data descriptor of `e`, with its signature.
std::array<uint8_t, descriptor::Size> DescriptorBytes(const CentralEntry& e);

// An end record without comment, for a one-disk archive.
std::array<uint8_t, end::Size> EndRecordBytes(uint16_t entries, uint32_t directorySize,
                                              uint32_t directoryOffset);

// Human-readable name of a compression method ("deflate", "bzip2", "method 99").
std::string MethodName(uint16_t method);

}  // namespace sfx::mksfx
