// The archive rules shared by the installer and the packer: ZIP record layouts, signatures,
// flags, methods, versions, attributes, the little-endian loads every reader uses, and the
// installer's limits. Nothing here depends on anything but <cstdint> and <cstddef>, so the stub
// (archive/, inflate/, integrity/, all above this folder), mksfx and the tests read the same
// definitions.
//
// Every record is little-endian and unaligned on disk. Each layout is a list of field offsets;
// a record's size is derived from its last field and checked. The local header also has a packed
// struct (LocalHeaderRecord), read in one piece by the stub; its offsets are checked against the
// list.
//
// The local header's signature, 50 4B 03 04, is the one signature not written here: it must never
// reach the stub's file as a constant, not even in the debug information of a sanitizer build,
// because the first 50 4B 03 04 in an installer marks where its archive begins. The stub forms
// it at run time (reader.cpp: FormSignature); mksfx, which writes it, defines LocalSignature for
// itself (tools/mksfx/zip_records.h).
//
// LoadU16 and LoadU32 read a little-endian field at `p`, from bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Signatures, as read with a little-endian u32 load.
constexpr uint32_t ZeroLedSignature = 0x50000000;       // 00 00 00 50, taken like a local header
constexpr uint32_t CentralSignature = 0x02014B50;       // 50 4B 01 02
constexpr uint32_t EndSignature = 0x06054B50;           // 50 4B 05 06
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;  // 50 4B 06 07
constexpr uint32_t DescriptorSignature = 0x08074B50;    // 50 4B 07 08

// General-purpose flags. Bit 0: traditional encryption, the data begins with the 12-byte
// encryption header (counted in the compressed size). Bit 3: the sizes and CRC-32 may be zero in
// the local header and follow the data in a descriptor; it also picks the password check byte.
// Bits 1 and 2: the compression option the writer chose. Bit 6: strong encryption. Bit 11: the
// name is UTF-8.
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint16_t FlagCompressionOption = 0x0006;
constexpr uint16_t FlagDataDescriptor = 0x0008;
constexpr uint16_t FlagStrongEncryption = 0x0040;
constexpr uint16_t FlagUtf8Name = 0x0800;

// Compression methods. The installer reads stored and deflated entries only; mksfx decodes
// bzip2 and LZMA too, and names the others.
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodShrunk = 1;
constexpr uint16_t MethodImploded = 6;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodDeflate64 = 9;
constexpr uint16_t MethodBzip2 = 12;
constexpr uint16_t MethodLzma = 14;
constexpr uint16_t MethodZstandard = 93;
constexpr uint16_t MethodXz = 95;
constexpr uint16_t MethodPpmd = 98;
constexpr uint16_t MethodAesEncrypted = 99;

// Local file header: signature u32, version needed u16, flags u16, method u16, time u16,
// date u16, CRC-32 u32, compressed size u32, uncompressed size u32, name length u16,
// extra length u16; the name and the extra field follow, then the data.
namespace local {
constexpr size_t Signature = 0, VersionNeeded = 4, Flags = 6, Method = 8, Time = 10, Date = 12, Crc = 14,
                 CompressedSize = 18, UncompressedSize = 22, NameLength = 26, ExtraLength = 28,
                 Size = ExtraLength + 2;
static_assert(Size == 30, "a local header is 30 bytes");
}  // namespace local

// Central directory header: signature u32, version made by u16, version needed u16, flags u16,
// method u16, time u16, date u16, CRC-32 u32, compressed size u32, uncompressed size u32,
// name length u16, extra length u16, comment length u16, first disk u16, internal
// attributes u16, external attributes u32, local header offset u32; then name, extra, comment.
namespace central {
constexpr size_t Signature = 0, VersionMadeBy = 4, VersionNeeded = 6, Flags = 8, Method = 10, Time = 12,
                 Date = 14, Crc = 16, CompressedSize = 20, UncompressedSize = 24, NameLength = 28,
                 ExtraLength = 30, CommentLength = 32, FirstDisk = 34, InternalAttributes = 36,
                 ExternalAttributes = 38, LocalOffset = 42, Size = LocalOffset + 4;
static_assert(Size == 46, "a central directory header is 46 bytes");
}  // namespace central

// End of central directory: signature u32, this disk u16, directory's disk u16, entries on
// this disk u16, entries in total u16, directory size u32, directory offset u32, comment
// length u16; then the comment.
namespace end {
constexpr size_t Signature = 0, ThisDisk = 4, DirectoryDisk = 6, DiskEntries = 8, TotalEntries = 10,
                 DirectorySize = 12, DirectoryOffset = 16, CommentLength = 20, Size = CommentLength + 2;
static_assert(Size == 22, "the end record is 22 bytes");
// The end record lies within this many bytes of the end of the file: itself and its comment.
constexpr size_t LargestDistanceFromEnd = Size + 0xFFFF;
// A ZIP64 end locator stands this many bytes before the end record, its signature first.
constexpr size_t Zip64LocatorDistance = 20;
}  // namespace end

// Data descriptor after an entry's data (flags bit 3): signature u32, CRC-32 u32, compressed
// size u32, uncompressed size u32. Without its optional signature it is 12 bytes.
namespace descriptor {
constexpr size_t Signature = 0, Crc = 4, CompressedSize = 8, UncompressedSize = 12, Size = UncompressedSize + 4,
                 SizeWithoutSignature = Size - 4;
static_assert(Size == 16, "a signed data descriptor is 16 bytes");
}  // namespace descriptor

// The data of an LZMA entry (method MethodLzma) begins with its own header: the LZMA SDK's
// version u8 u8, the size of the LZMA1 properties u16; the properties and the raw stream follow.
namespace lzma {
constexpr size_t Version = 0, PropertiesSize = 2, Size = PropertiesSize + 2;
static_assert(Size == 4, "the LZMA header of a ZIP entry is 4 bytes");
}  // namespace lzma

// Version made by: the high byte names the system whose attributes the entry carries. Made on
// Unix, the high half of the external attributes is the file's st_mode: its type in the bits
// of UnixFileTypeMask, then set-user-ID, set-group-ID, sticky and the permission bits.
constexpr uint8_t MadeOnUnix = 3;
constexpr uint32_t UnixFileTypeMask = 0170000;
constexpr uint32_t UnixFolder = 0040000;
constexpr uint32_t UnixRegularFile = 0100000;
constexpr uint32_t UnixSymbolicLink = 0120000;
constexpr uint32_t UnixPermissionBits = 0777;
// The DOS attribute bit of a folder, in the low half of the external attributes.
constexpr uint32_t DosFolderAttribute = 0x10;

// Version needed to extract (and the low byte of version made by), in tenths: 1.0 for a stored
// entry, 2.0 for deflate, folders and traditional encryption.
constexpr uint16_t VersionStored = 10;
constexpr uint16_t VersionDeflate = 20;

// Extra fields: blocks of tag u16, data size u16, then the data. The extended timestamp (tag
// ExtendedTimestampTag) begins with a flags byte; with bit 0 set the modification time follows,
// u32 seconds since 1970-01-01 UTC (read unsigned, so it reaches 2106). Its other times, when
// present, come after and are not read.
namespace extra {
constexpr size_t Tag = 0, DataSize = 2, BlockHeaderSize = DataSize + 2;
static_assert(BlockHeaderSize == 4, "an extra block header is 4 bytes");
constexpr uint16_t ExtendedTimestampTag = 0x5455;
constexpr size_t TimestampFlags = 0, TimestampModified = 1, TimestampWithModifiedSize = TimestampModified + 4;
static_assert(TimestampWithModifiedSize == 5, "flags and the modification time are 5 bytes");
constexpr uint8_t TimestampHasModified = 0x01;
}  // namespace extra

// The local header as the stub reads it, in one piece.
#pragma pack(push, 1)
struct LocalHeaderRecord {
  uint32_t Signature;
  uint16_t VersionNeeded;
  uint16_t Flags;
  uint16_t Method;
  uint16_t ModTime;
  uint16_t ModDate;
  uint32_t Crc32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t NameLength;
  uint16_t ExtraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalHeaderRecord) == local::Size, "the record is the header on disk");
static_assert(offsetof(LocalHeaderRecord, Flags) == local::Flags && offsetof(LocalHeaderRecord, Crc32) == local::Crc &&
                  offsetof(LocalHeaderRecord, CompressedSize) == local::CompressedSize &&
                  offsetof(LocalHeaderRecord, NameLength) == local::NameLength &&
                  offsetof(LocalHeaderRecord, ExtraLength) == local::ExtraLength,
              "the record's fields lie where the layout puts them");

// The installer's limits.
constexpr int32_t PayloadPrefixSize = 8;           // stored file size u32, then 4 unread bytes
constexpr int64_t LargestPosition = 0x7FFFFFFF;    // file positions are signed 32-bit
constexpr int32_t EncryptionHeaderSize = 12;
constexpr int32_t MaxNameLength = 258;             // longest entry name mksfx writes
// The longest path, with its NUL, that the system calls take: PATH_MAX on POSIX (Linux, musl),
// MAX_PATH on Windows (its path buffers, and every path the stub hands to the system without the
// long-path prefix). No entry name that reaches either can be created below any folder.
constexpr int32_t PosixPathLimit = 4096;
constexpr int32_t WindowsPathLimit = 260;
constexpr int32_t LicenceReadSize = 20000;         // licence bytes shown
constexpr int32_t LicenceBufferSize = 25001;
constexpr int32_t MaxPasswordLength = 79;
constexpr int32_t PasswordEntrySize = MaxPasswordLength + 1;  // with its NUL
constexpr int32_t InstallPathSize = 256;           // the install folder with its NUL
constexpr int32_t MaxEntries = 0xFFFF;             // the end record counts entries in 16 bits

}  // namespace sfx
