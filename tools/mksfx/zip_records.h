// ZIP records as mksfx writes them: the writers that turn one CentralEntry into the local
// header, the central directory header, the data descriptor and the end record, with the
// little-endian stores they use. Fields are read with the loads of format/zip_format.h; FitsIn
// tells whether `count` bytes from `offset` lie within a span, which a reader checks first.
// The writers allocate their result; nothing here throws except std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <array>
#include <string>
#include <vector>

#include "format/zip_format.h"

namespace sfx::mksfx {

// The local header's signature, 50 4B 03 04; kept out of format/zip_format.h, which the stub
// includes, so that no stub ever holds these bytes.
constexpr uint32_t LocalSignature = 0x04034B50;

inline bool FitsIn(size_t spanSize, size_t offset, size_t count) {
  return offset <= spanSize && count <= spanSize - offset;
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

// `t` as an extended timestamp holds it (u32 seconds since 1970), or nullopt when it does not fit.
std::optional<uint32_t> UnixTimeOf(std::time_t t);

// The DOS time of `t`, broken down in UTC (`utc`) or local time. Moments before 1980 give
// DosEpoch, after 2107 the last representable moment.
DosTime ToDosTime(std::time_t t, bool utc);

// One entry as the central directory records it. The local header repeats every field but
// VersionMadeBy, ExternalAttributes, UnixTime and LocalOffset. Writers take LocalOffset below 4 GiB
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
  std::optional<uint32_t> UnixTime;  // written as an extended timestamp in the directory only
  uint64_t LocalOffset = 0;
};

// The local header of `e` followed by its name, with no extra field.
std::vector<uint8_t> LocalHeaderBytes(const CentralEntry& e);

// The central directory header of `e` followed by its name, then, when `e` has a UnixTime, an
// extra field holding one extended timestamp with the modification time; no comment.
std::vector<uint8_t> CentralHeaderBytes(const CentralEntry& e);

// The data descriptor of `e`, with its signature.
std::array<uint8_t, descriptor::Size> DescriptorBytes(const CentralEntry& e);

// An end record without comment, for a one-disk archive.
std::array<uint8_t, end::Size> EndRecordBytes(uint16_t entries, uint32_t directorySize,
                                              uint32_t directoryOffset);

// Human-readable name of a compression method ("deflate", "bzip2", "method 99").
std::string MethodName(uint16_t method);

}  // namespace sfx::mksfx
