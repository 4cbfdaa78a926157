#include "archive/reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/signed_image.h"
#include "sfx_config.h"

namespace sfx {

int32_t ArchiveOffset = 0;
uint32_t ExpectedSignature = 0;
int32_t LastSeekPosition = 0;

namespace {

// The reasons are for the listings (the POSIX stub's and mksfx's); the Windows stub shows none,
// and its image has no room for them.
constexpr const char* Reason(const char* why) { return config::CommandLineOptions ? why : ""; }


// The stub must not hold the bytes 50 4B 03 04 anywhere, or the packer and other tools would
// take the program image for the archive. The value is therefore formed from a neighbour that
// the compiler has to read back from memory.
volatile uint32_t SignatureSeed = 0x04034B51u;

static_assert(PATH_MAX == (config::WindowsNames ? WindowsPathLimit : PosixPathLimit),
              "the name limit of this build is the system's own");

bool ReadAt(int64_t position, void* buffer, uint32_t count) {
  SeekArchive(static_cast<int32_t>(position));
  if (LastSeekPosition == -1) return false;
  uint32_t countRead = 0;
  return ReadFile(ArchiveHandle, buffer, count, &countRead, nullptr) && countRead == count;
}

// Makes the window hold the `count` directory bytes from DirectoryCursor on (count never reaches
// past the directory). When the cursor lies in the window or at its end, what the window holds
// from the cursor moves to its front and the rest is read, as much as fits: the directory read
// front to back. A cursor elsewhere (the walk follows the entries as they are stored, which
// need not be the directory's order) reads just the `count` bytes. False when the read fails.
bool LoadDirectoryWindow(ArchiveEntries* entries, int32_t count) {
  const int32_t cursor = entries->DirectoryCursor;
  const int32_t windowEnd = entries->WindowStart + entries->WindowFill;
  const bool inWindow = cursor >= entries->WindowStart && cursor <= windowEnd;
  if (inWindow && cursor + count <= windowEnd) return true;
  constexpr int32_t WindowChunk = 32768;
  if (count > entries->WindowCapacity) {
    const int32_t capacity = count > WindowChunk ? count : WindowChunk;
    uint8_t* grown = static_cast<uint8_t*>(std::realloc(entries->Directory, static_cast<size_t>(capacity)));
    if (!grown) std::abort();
    entries->Directory = grown;
    entries->WindowCapacity = capacity;
  }
  const int32_t kept = inWindow ? windowEnd - cursor : 0;
  if (kept > 0) std::memmove(entries->Directory, entries->Directory + (cursor - entries->WindowStart), static_cast<size_t>(kept));
  entries->WindowStart = cursor;
  entries->WindowFill = kept;
  const int32_t loadedEnd = entries->WindowStart + entries->WindowFill;
  const int32_t room = inWindow ? entries->WindowCapacity - entries->WindowFill : count;
  const int32_t rest = entries->DirectorySize - loadedEnd;
  const int32_t reading = room < rest ? room : rest;
  if (reading > 0 && !ReadAt(entries->DirectoryStart + loadedEnd, entries->Directory + entries->WindowFill,
                             static_cast<uint32_t>(reading))) {
    return false;
  }
  entries->WindowFill += reading;
  return true;
}

// Reads the central directory header at directory offset `cursor` into `*listed` (its Name and
// Extra point into the window) and sets DirectoryCursor past it. False when it cannot be read
// or is damaged.
bool ReadListedEntry(ArchiveEntries* entries, int32_t cursor, DirectoryEntry* listed) {
  entries->DirectoryCursor = cursor;
  // The fixed part of the header, then the whole of it, as far as the directory goes.
  const int32_t left = entries->DirectorySize - cursor;
  int32_t wanted = left < static_cast<int32_t>(central::Size) ? left : static_cast<int32_t>(central::Size);
  if (!LoadDirectoryWindow(entries, wanted)) return false;
  if (wanted == static_cast<int32_t>(central::Size)) {
    const uint8_t* header = entries->Directory + (cursor - entries->WindowStart);
    const int32_t whole = wanted + LoadU16(header + central::NameLength) + LoadU16(header + central::ExtraLength) +
                          LoadU16(header + central::CommentLength);
    wanted = left < whole ? left : whole;
    if (!LoadDirectoryWindow(entries, wanted)) return false;
  }
  int32_t at = cursor - entries->WindowStart;
  if (ReadDirectoryEntry(entries->Directory, entries->WindowFill, &at, listed) != DirectoryRead::Read) return false;
  entries->DirectoryCursor = entries->WindowStart + at;
  return true;
}

int CompareStoredPlaces(const void* a, const void* b) {
  const auto* x = static_cast<const StoredPlace*>(a);
  const auto* y = static_cast<const StoredPlace*>(b);
  if (x->LocalOffset != y->LocalOffset) return x->LocalOffset < y->LocalOffset ? -1 : 1;
  return x->DirectoryOffset < y->DirectoryOffset ? -1 : x->DirectoryOffset > y->DirectoryOffset ? 1 : 0;
}

// Reads the whole directory once, front to back, into the entries' stored order: Order sorted by
// local header offset. False (Why set) when a header cannot be read.
bool IndexStoredOrder(ArchiveEntries* entries) {
  entries->Order = static_cast<StoredPlace*>(std::malloc(sizeof(StoredPlace) * (entries->EntryCount + 1)));
  if (!entries->Order) std::abort();
  int32_t cursor = 0;
  for (uint32_t i = 0; i < entries->EntryCount; ++i) {
    DirectoryEntry listed{};
    if (!ReadListedEntry(entries, cursor, &listed)) {
      entries->Why = Reason("a damaged central directory header");
      return false;
    }
    entries->Order[i] = StoredPlace{listed.LocalOffset, cursor};
    cursor = entries->DirectoryCursor;
  }
  std::qsort(entries->Order, entries->EntryCount, sizeof(StoredPlace), CompareStoredPlaces);
  return true;
}

EntryRead Damaged(ArchiveEntries* entries, const char* why) {
  entries->Why = why;
  return EntryRead::Damaged;
}

// True when the bytes from the end of the last entry's data to `next` are nothing, or the data
// descriptor of that entry repeating what the directory says of it.
bool OnlyDescriptorBetween(const ArchiveEntries* entries, int64_t next) {
  const int64_t gap = next - entries->DataEnd;
  if (gap == 0) return true;
  if (!entries->DescriptorAllowed) return false;
  if (gap != static_cast<int64_t>(descriptor::Size) && gap != static_cast<int64_t>(descriptor::SizeWithoutSignature)) {
    return false;
  }
  uint8_t bytes[descriptor::Size];
  if (!ReadAt(entries->DataEnd, bytes, static_cast<uint32_t>(gap))) return false;
  const bool withSignature = gap == static_cast<int64_t>(descriptor::Size);
  if (withSignature && LoadU32(bytes) != DescriptorSignature) return false;
  // Without its signature every field sits one u32 earlier.
  const size_t shift = withSignature ? 0 : descriptor::Crc;
  const DirectoryEntry& last = entries->Listed;
  return LoadU32(bytes + descriptor::Crc - shift) == last.Crc32 &&
         LoadU32(bytes + descriptor::CompressedSize - shift) == last.CompressedSize &&
         LoadU32(bytes + descriptor::UncompressedSize - shift) == last.UncompressedSize;
}

// A header field agrees when it equals the directory's, or is 0 in a header whose flags bit 3
// says the value follows the data.
bool Agrees(uint32_t local, uint32_t listed) {
  return local == listed || ((LocalHeader.Flags & FlagDataDescriptor) != 0 && local == 0);
}

enum class HeaderRead { Whole, NoHeader, CutOff };

// Reads the local header at the current position into LocalHeader (zeroed first) and, with the
// same read, the `nameLength` bytes after it (the name the directory lists) into the name
// buffer: one system call per entry instead of two. Whole when the header carries a local
// header signature and all of it arrived; when the local name is longer than the listed one,
// only the listed length of it is read (the comparison then fails on the lengths).
HeaderRead ReadHeaderAndName(ArchiveEntries* entries, int32_t nameLength) {
  const int32_t wanted = static_cast<int32_t>(local::Size) + nameLength;
  if (wanted > entries->NameCapacity) {
    char* grown = static_cast<char*>(std::realloc(entries->Name, static_cast<size_t>(wanted)));
    if (!grown) std::abort();
    entries->Name = grown;
    entries->NameCapacity = wanted;
  }
  std::memset(&LocalHeader, 0, sizeof LocalHeader);
  uint32_t countRead = 0;
  ReadFile(ArchiveHandle, entries->Name, static_cast<uint32_t>(wanted), &countRead, nullptr);
  std::memcpy(&LocalHeader, entries->Name, countRead < local::Size ? countRead : local::Size);
  if (countRead < local::Size ||
      (LocalHeader.Signature != ExpectedSignature && LocalHeader.Signature != ZeroLedSignature)) {
    return HeaderRead::NoHeader;
  }
  entries->NameLength = LocalHeader.NameLength;
  std::memmove(entries->Name, entries->Name + local::Size, static_cast<size_t>(nameLength));
  const int32_t nameRead = static_cast<int32_t>(countRead - local::Size);
  return nameRead >= nameLength || nameRead >= LocalHeader.NameLength ? HeaderRead::Whole : HeaderRead::CutOff;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// C0 and DEL: a line break or an escape sequence in a name would rewrite what a listing, a
// terminal or a log shows of it, and Windows creates no file of such a name.
bool IsControlByte(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool EqualsIgnoringCase(const char* text, int32_t length, const char* upper) {
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper[i] == '\0' || c != upper[i]) return false;
  }
  return upper[length] == '\0';
}

// A component Windows would not create as a plain file of that name.
bool IsWindowsReservedComponent(const char* component, int32_t length) {
  if (length == 0 || (length == 1 && component[0] == '.')) return false;
  if (std::memchr(component, ':', static_cast<size_t>(length))) return true;
  const char last = component[length - 1];
  if (last == '.' || last == ' ') return true;
  int32_t stem = 0;
  while (stem < length && component[stem] != '.') ++stem;
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : devices) {
    if (EqualsIgnoringCase(component, stem, device)) return true;
  }
  if (stem == 4 && component[3] >= '1' && component[3] <= '9' &&
      (EqualsIgnoringCase(component, 3, "COM") || EqualsIgnoringCase(component, 3, "LPT"))) {
    return true;
  }
  return false;
}

}  // namespace

void FormSignature() {
  ExpectedSignature = SignatureSeed;
  ExpectedSignature -= 1;
}

void SeekArchive(int32_t position) {
  const uint32_t result = SetFilePointer(ArchiveHandle, position, nullptr, FileBegin);
  LastSeekPosition = static_cast<int32_t>(result);
}

bool ReadLocalHeader() {
  std::memset(&LocalHeader, 0, sizeof LocalHeader);
  uint32_t countRead = 0;
  ReadFile(ArchiveHandle, &LocalHeader, sizeof LocalHeader, &countRead, nullptr);
  if (countRead != sizeof LocalHeader) return false;
  return LocalHeader.Signature == ExpectedSignature || LocalHeader.Signature == ZeroLedSignature;
}

int64_t ArchiveEnd() {
  uint8_t stored[4];
  if (!ReadAt(ArchiveOffset - PayloadPrefixSize, stored, sizeof stored)) return -1;
  const uint32_t storedSize = LoadU32(stored);
  const uint32_t fileSize = GetFileSize(ArchiveHandle, nullptr);
  if (storedSize == fileSize || CertificateTableFollows(storedSize, fileSize)) return storedSize;
  return -1;
}

bool StoredSizeMatches() { return ArchiveEnd() >= 0; }

bool OpenArchiveEntries(ArchiveEntries* entries) {
  *entries = ArchiveEntries{};
  // A signature's certificate table may follow the archive; the archive ends at the stored size.
  entries->FileSize = ArchiveEnd();
  if (entries->FileSize < 0) entries->FileSize = GetFileSize(ArchiveHandle, nullptr);
  const int64_t archiveBytes = entries->FileSize - ArchiveOffset;
  if (archiveBytes < static_cast<int64_t>(end::Size)) {
    entries->Why = Reason("no end of central directory record");
    return false;
  }
  // The end record, and the place of a ZIP64 locator in front of it.
  constexpr int32_t Zip64LocatorDistance = static_cast<int32_t>(end::Zip64LocatorDistance);
  const int64_t wanted = static_cast<int64_t>(end::LargestDistanceFromEnd) + Zip64LocatorDistance;
  const int32_t tailSize = static_cast<int32_t>(archiveBytes < wanted ? archiveBytes : wanted);
  const int64_t tailStart = entries->FileSize - tailSize;
  uint8_t* tail = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(tailSize)));
  if (!tail) std::abort();
  const bool tailRead = ReadAt(tailStart, tail, static_cast<uint32_t>(tailSize));
  const int32_t at = tailRead ? FindEndRecord(tail, tailSize) : -1;
  EndRecord record{};
  const bool readable =
      at >= 0 && ReadEndRecord(tail + at, at >= Zip64LocatorDistance ? LoadU32(tail + at - Zip64LocatorDistance) : 0,
                               &record) == EndRead::Read;
  std::free(tail);
  if (at < 0) {
    entries->Why = Reason("no end of central directory record");
    return false;
  }
  if (!readable) {
    entries->Why = Reason("the archive spans disks or needs ZIP64 records");
    return false;
  }
  const int64_t endPosition = tailStart + at;
  const int64_t bases[] = {0, ArchiveOffset};
  for (const int64_t base : bases) {
    // The directory ends where the end record begins: bytes between them are listed nowhere.
    const int64_t start = base + record.DirectoryOffset;
    if (start < ArchiveOffset || start + record.DirectorySize != endPosition) continue;
    uint8_t signature[4] = {};
    if (record.EntryCount > 0 && (!ReadAt(start, signature, 4) || LoadU32(signature) != CentralSignature)) continue;
    entries->Base = base;
    entries->DirectoryStart = start;
    break;
  }
  if (entries->DirectoryStart == 0) {
    entries->Why = Reason("the central directory is not where its end record says");
    return false;
  }
  entries->EntryCount = record.EntryCount;
  entries->DirectorySize = static_cast<int32_t>(record.DirectorySize);
  return IndexStoredOrder(entries);
}

EntryRead NextArchiveEntry(ArchiveEntries* entries) {
  const bool first = entries->EntriesRead == 0;
  if (entries->EntriesRead == entries->EntryCount) {
    if (first) {
      SeekArchive(ArchiveOffset);
      if (ReadLocalHeader()) return Damaged(entries, Reason("a local header that the central directory does not list"));
      return EntryRead::End;
    }
    if (!OnlyDescriptorBetween(entries, entries->DirectoryStart)) {
      return Damaged(entries, Reason("bytes the central directory does not list after the last entry"));
    }
    return EntryRead::End;
  }
  DirectoryEntry listed{};
  if (!ReadListedEntry(entries, entries->Order[entries->EntriesRead].DirectoryOffset, &listed)) {
    return Damaged(entries, Reason("a damaged central directory header"));
  }
  const int64_t position = entries->Base + listed.LocalOffset;
  if (first ? position != ArchiveOffset : !OnlyDescriptorBetween(entries, position)) {
    return Damaged(entries, Reason("a local header that the central directory does not list"));
  }
  entries->Listed = listed;
  SeekArchive(static_cast<int32_t>(position));
  const HeaderRead header = LastSeekPosition == -1 ? HeaderRead::NoHeader : ReadHeaderAndName(entries, listed.NameLength);
  if (header == HeaderRead::NoHeader) return Damaged(entries, Reason("a local header is missing or damaged"));
  if (header == HeaderRead::CutOff) return Damaged(entries, Reason("a local header is cut off"));
  if (entries->NameLength != listed.NameLength ||
      std::memcmp(entries->Name, listed.Name, static_cast<size_t>(listed.NameLength)) != 0 ||
      LocalHeader.Method != listed.Method || LocalHeader.Flags != listed.Flags || !Agrees(LocalHeader.Crc32, listed.Crc32) ||
      !Agrees(LocalHeader.CompressedSize, listed.CompressedSize) ||
      !Agrees(LocalHeader.UncompressedSize, listed.UncompressedSize)) {
    return Damaged(entries, Reason("a local header differs from its central directory entry"));
  }
  LocalHeader.Crc32 = listed.Crc32;
  LocalHeader.CompressedSize = listed.CompressedSize;
  LocalHeader.UncompressedSize = listed.UncompressedSize;
  const int64_t dataPosition =
      position + static_cast<int64_t>(local::Size) + LocalHeader.NameLength + LocalHeader.ExtraLength;
  const int64_t dataEnd = dataPosition + listed.CompressedSize;
  if (dataEnd > entries->DirectoryStart || dataEnd > LargestPosition) {
    return Damaged(entries, Reason("an entry's data runs into the central directory"));
  }
  entries->DataEnd = dataEnd;
  entries->DescriptorAllowed = (LocalHeader.Flags & FlagDataDescriptor) != 0;
  ++entries->EntriesRead;
  // Without an extra field the read left the handle at the data already.
  if (LocalHeader.ExtraLength != 0) {
    SeekArchive(static_cast<int32_t>(dataPosition));
  } else {
    LastSeekPosition = static_cast<int32_t>(dataPosition);
  }
  return EntryRead::Entry;
}

void CloseArchiveEntries(ArchiveEntries* entries) {
  std::free(entries->Directory);
  std::free(entries->Name);
  std::free(entries->Order);
  entries->Directory = nullptr;
  entries->Name = nullptr;
  entries->Order = nullptr;
}

bool IsSafeEntryName(const Text& name, bool windowsNames) {
  const int32_t n = name.size();
  if (n == 0 || n >= (windowsNames ? WindowsPathLimit : PosixPathLimit)) return false;
  if (IsSeparator(name[0])) return false;
  const char first = name[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (n >= 2 && letter && name[1] == ':') return false;
  int32_t componentStart = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && IsControlByte(name[i])) return false;
    if (i == n || IsSeparator(name[i])) {
      const char* component = name.c_str() + componentStart;
      const int32_t length = i - componentStart;
      if (length == 2 && component[0] == '.' && component[1] == '.') return false;
      if (windowsNames && IsWindowsReservedComponent(component, length)) return false;
      componentStart = i + 1;
    }
  }
  return true;
}

bool IsSafeEntryName(const Text& name) { return IsSafeEntryName(name, config::WindowsNames); }

bool IsFolderEntry(const Text& name) { return !name.empty() && IsSeparator(name.back()); }

}  // namespace sfx
