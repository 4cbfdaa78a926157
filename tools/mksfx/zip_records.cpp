#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {

DosTime ToDosTime(std::time_t t, bool utc) {
  std::tm parts{};
  bool ok = utc ? gmtime_r(&t, &parts) != nullptr : localtime_r(&t, &parts) != nullptr;
  if (!ok || parts.tm_year < 80) return DosEpoch;
  if (parts.tm_year > 207) {
    return DosTime{static_cast<uint16_t>((23 << 11) | (59 << 5) | 29),
                   static_cast<uint16_t>((127 << 9) | (12 << 5) | 31)};
  }
  DosTime d;
  d.Time = static_cast<uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) | (parts.tm_sec / 2));
  d.Date = static_cast<uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                 parts.tm_mday);
  return d;
}

std::string MethodName(uint16_t method) {
  switch (method) {
    case 0:
      return "stored";
    case 1:
      return "shrink";
    case 6:
      return "implode";
    case 8:
      return "deflate";
    case 9:
      return "deflate64";
    case 12:
      return "bzip2";
    case 14:
      return "lzma";
    case 93:
      return "zstd";
    case 95:
      return "xz";
    case 98:
      return "ppmd";
    case 99:
      return "AES";
    default:
      return "method " + std::to_string(method);
  }
}

}  // namespace sfx::mksfx
