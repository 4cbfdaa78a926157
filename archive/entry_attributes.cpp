/*
 * Combines what the directory and the local header record about an entry into one EntryAttributes,
 * which starts zeroed. AttributesOfEntry takes the mode from the directory and calls
 * FindModifiedTime on up to two extra fields for the time; the DOS date and time are copied in
 * every case, beside any Unix time.
 */
#include "archive/entry_attributes.h"

namespace sfx {

bool FindModifiedTime(const uint8_t* extra, size_t length, uint32_t* modified) {
  size_t at = 0;
  while (extra && length - at >= extra::BlockHeaderSize) {
    const uint16_t tag = LoadU16(extra + at + extra::Tag);
    const size_t size = LoadU16(extra + at + extra::DataSize);
    const uint8_t* data = extra + at + extra::BlockHeaderSize;
    // Keeps `at` no greater than `length`, without which the unsigned subtraction in the loop's
    // condition would wrap to a huge value.
    if (size > length - at - extra::BlockHeaderSize) return false;
    if (tag == extra::ExtendedTimestampTag) {
      if (size < extra::TimestampWithModifiedSize || !(data[extra::TimestampFlags] & extra::TimestampHasModified)) {
        return false;
      }
      *modified = LoadU32(data + extra::TimestampModified);
      return true;
    }
    at += extra::BlockHeaderSize + size;
  }
  return false;
}

EntryAttributes AttributesOfEntry(const DirectoryEntry& listed, const LocalHeaderRecord& local,
                                  const uint8_t* localExtra, size_t localExtraLength) {
  EntryAttributes attributes{};
  const uint32_t unixMode = listed.ExternalAttributes >> 16;
  const uint32_t type = unixMode & UnixFileTypeMask;
  if ((listed.VersionMadeBy >> 8) == MadeOnUnix && unixMode != 0 && (type == UnixRegularFile || type == 0)) {
    attributes.HasMode = true;
    attributes.Mode = static_cast<uint16_t>(unixMode & UnixPermissionBits);
  }
  attributes.HasUnixTime = FindModifiedTime(localExtra, localExtraLength, &attributes.UnixTime) ||
                           FindModifiedTime(listed.Extra, listed.ExtraLength, &attributes.UnixTime);
  attributes.DosDate = local.ModDate;
  attributes.DosTime = local.ModTime;
  return attributes;
}

}  // namespace sfx
