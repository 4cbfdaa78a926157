#include "tools/mksfx/inspect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>

#include "inflate/SFXinflt.h"
#include "inflate/entry_io.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "platform/platform.h"
#include "tools/mksfx/entry_names.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/zip_reader.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

// The installer also takes a header that begins with these four bytes (00 00 00 50).
constexpr uint32_t AlternateSignature = 0x50000000;

constexpr uint32_t CopyChunk = 32768;

void CompareWithDirectory(const uint8_t* file, size_t size, InstallerLayout& layout) {
  ZipDirectory dir;
  try {
    dir = ReadZipDirectory(file, size, "central directory");
  } catch (const Error& e) {
    layout.Problems.push_back(e.what());
    return;
  }
  if (dir.Shift != 0) {
    layout.Problems.push_back(
        "the central directory counts its offsets from the archive, not from"
        " the start of the file");
  }
  if (dir.Entries.size() != layout.Entries.size()) {
    layout.Problems.push_back("the central directory lists " + std::to_string(dir.Entries.size()) +
                              " entries, the local headers " +
                              std::to_string(layout.Entries.size()));
    return;
  }
  for (size_t i = 0; i < dir.Entries.size(); ++i) {
    const ZipEntry& c = dir.Entries[i];
    const WalkedEntry& w = layout.Entries[i];
    if (c.Name != w.Name || c.LocalOffset != w.HeaderOffset || c.Crc != w.Crc ||
        c.CompressedSize != w.CompressedSize || c.UncompressedSize != w.UncompressedSize ||
        c.Method != w.Method || (c.Flags & FlagEncrypted) != (w.Flags & FlagEncrypted)) {
      layout.Problems.push_back("the central directory disagrees with the local header of '" +
                                w.Name + "'");
    }
  }
}

// The stored copy, as the installer makes it: read, decipher when encrypted, fold into the CRC.
bool CopyThrough(bool encrypted) {
  static uint8_t buffer[CopyChunk];
  while (BytesRemaining > 0) {
    uint32_t want = static_cast<uint32_t>(std::min<int32_t>(BytesRemaining, CopyChunk));
    uint32_t got = 0;
    if (!ReadFile(ArchiveHandle, buffer, want, &got, nullptr) || got == 0) return false;
    if (encrypted) {
      for (uint32_t i = 0; i < got; ++i) {
        buffer[i] = static_cast<uint8_t>(buffer[i] ^ DecryptByte());
        UpdateKeys(buffer[i]);
      }
    }
    UpdateCrc(buffer, static_cast<int32_t>(got), &RunningCrc);
    BytesRemaining -= static_cast<int32_t>(got);
  }
  return true;
}

// Decodes one entry with the installer's code; returns "" when it checks out, else why not.
std::string VerifyEntry(const WalkedEntry& e, const std::string& password) {
  LocalHeader = LocalHeaderRecord{};
  LocalHeader.Signature = LocalSignature;
  LocalHeader.Flags = e.Flags;
  LocalHeader.Method = e.Method;
  LocalHeader.ModTime = e.Time;
  LocalHeader.ModDate = e.Date;
  LocalHeader.Crc32 = e.Crc;
  LocalHeader.CompressedSize = e.CompressedSize;
  LocalHeader.UncompressedSize = e.UncompressedSize;
  LocalHeader.NameLength = static_cast<uint16_t>(e.Name.size());
  SetFilePointer(ArchiveHandle, static_cast<int32_t>(e.DataOffset), nullptr, FileBegin);
  const bool encrypted = (e.Flags & FlagEncrypted) != 0;
  BytesRemaining = static_cast<int32_t>(e.CompressedSize);
  if (encrypted) {
    if (password.empty()) return "encrypted; give a password to check it";
    uint8_t block[2 * EncryptionHeaderSize];
    uint32_t got = 0;
    ReadFile(ArchiveHandle, block + EncryptionHeaderSize, EncryptionHeaderSize, &got, nullptr);
    if (got != EncryptionHeaderSize) return "cut off in its encryption header";
    const uint32_t timeDate = e.Time | (uint32_t(e.Date) << 16);
    if (!CheckPassword(block, EncryptionHeaderSize, e.Flags, e.Crc, timeDate, password.data(),
                       static_cast<int32_t>(password.size()))) {
      return "wrong password";
    }
    BytesRemaining -= static_cast<int32_t>(EncryptionHeaderSize);
  }
  if (e.Method != MethodStored && e.Method != MethodDeflated) {
    return "uses " + MethodName(e.Method) + " compression, which the installer cannot read";
  }
  OutputHandle = CreateFileA(NullDevicePath(), GenericWrite, 0, nullptr, CreateAlways,
                             FileAttributeNormal, InvalidHandleValue);
  if (OutputHandle == InvalidHandleValue)
    throw Error(std::string("cannot open ") + NullDevicePath());
  RunningCrc = 0xFFFFFFFF;
  bool complete = true;
  if (e.Method == MethodDeflated) {
    InflateEntry();
  } else {
    complete = CopyThrough(encrypted);
  }
  CloseHandle(OutputHandle);
  OutputHandle = InvalidHandleValue;
  if (!complete) return "cut off";
  if (~RunningCrc != e.Crc) return "CRC-32 mismatch";
  return "";
}

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

InstallerLayout ReadInstaller(const std::string& path) {
  const std::vector<uint8_t> file = ReadWholeFile(path);
  InstallerLayout layout;
  layout.FileSize = file.size();
  const uint8_t signature[4] = {0x50, 0x4B, 0x03, 0x04};
  auto first = std::search(file.begin(), file.end(), signature, signature + 4);
  if (first == file.end()) throw Error("'" + path + "' holds no archive");
  layout.ArchiveOffset = static_cast<uint64_t>(first - file.begin());
  if (layout.ArchiveOffset < 8) {
    layout.Problems.push_back("the archive starts before room for the 8-byte prefix");
  } else {
    layout.StoredSize = Get32(file.data(), layout.ArchiveOffset - 8);
    if (layout.StoredSize != layout.FileSize) {
      layout.Problems.push_back("the stored size " + std::to_string(layout.StoredSize) +
                                " differs from the file's " + std::to_string(layout.FileSize) +
                                " bytes: the installer is cut off or damaged");
    }
  }
  if (layout.FileSize > 0x7FFFFFFF) layout.Problems.push_back("the file reaches 2 GiB");

  uint64_t at = layout.ArchiveOffset;
  while (FitsIn(file.size(), at, local::Size)) {
    const uint8_t* h = file.data() + at;
    const uint32_t sig = Get32(h, local::Signature);
    if (sig != LocalSignature && sig != AlternateSignature) break;
    WalkedEntry e;
    e.HeaderOffset = at;
    e.Flags = Get16(h, local::Flags);
    e.Method = Get16(h, local::Method);
    e.Time = Get16(h, local::Time);
    e.Date = Get16(h, local::Date);
    e.Crc = Get32(h, local::Crc);
    e.CompressedSize = Get32(h, local::CompressedSize);
    e.UncompressedSize = Get32(h, local::UncompressedSize);
    const uint16_t nameLength = Get16(h, local::NameLength);
    const uint16_t extraLength = Get16(h, local::ExtraLength);
    if (!FitsIn(file.size(), at + local::Size, nameLength)) {
      layout.Problems.push_back("the local header at offset " + std::to_string(at) + " is cut off");
      break;
    }
    e.Name.assign(reinterpret_cast<const char*>(h + local::Size), nameLength);
    e.DataOffset = at + local::Size + nameLength;
    const std::string where = "'" + e.Name + "' (offset " + std::to_string(at) + ")";
    if (nameLength == 0 || e.Name[0] == '\0') {
      layout.Problems.push_back("an entry at offset " + std::to_string(at) + " has an empty name");
      break;
    }
    if (nameLength > MaxNameLength)
      layout.Problems.push_back(where + " has a name longer than 258 bytes");
    if (extraLength != 0) layout.Problems.push_back(where + " has an extra field");
    if (!FitsIn(file.size(), e.DataOffset, e.CompressedSize)) {
      layout.Problems.push_back(where + " is cut off");
      break;
    }
    at = e.DataOffset + e.CompressedSize;
    // With flags bit 3 the installer steps over a descriptor: 16 bytes when its signature is
    // there, otherwise 12. Only an encrypted entry copied from another archive keeps bit 3,
    // and mksfx writes its descriptor with the signature.
    if (e.Flags & FlagDataDescriptor) {
      if (FitsIn(file.size(), at, descriptor::Size) &&
          Get32(file.data(), at) == DescriptorSignature) {
        at += descriptor::Size;
      } else {
        layout.Problems.push_back(where + " announces a data descriptor that is not there");
        at += descriptor::SizeWithoutSignature;
      }
    }
    layout.Entries.push_back(std::move(e));
  }
  if (layout.Entries.empty())
    layout.Problems.push_back("the archive holds no entry the installer can read");
  CompareWithDirectory(file.data(), file.size(), layout);
  return layout;
}

int ListInstaller(const std::string& path, std::ostream& out, std::ostream& err) {
  InstallerLayout layout = ReadInstaller(path);
  out << std::setw(10) << "Length" << std::setw(11) << "Packed"
      << "  " << std::left << std::setw(9) << "Method" << std::setw(10) << "Encrypted"
      << std::setw(10) << "CRC-32"
      << "Name\n"
      << std::right;
  for (const WalkedEntry& e : layout.Entries) {
    out << std::setw(10) << e.UncompressedSize << std::setw(11) << e.CompressedSize << "  "
        << std::left << std::setw(9) << MethodName(e.Method) << std::setw(10)
        << ((e.Flags & FlagEncrypted) ? "yes" : "no") << std::setw(10) << Hex8(e.Crc) << e.Name
        << "\n"
        << std::right;
  }
  out << layout.Entries.size() << " entries; archive at offset " << layout.ArchiveOffset
      << "; installer " << layout.FileSize << " bytes\n";
  for (const std::string& p : layout.Problems) err << "mksfx: problem: " << p << "\n";
  return static_cast<int>(layout.Problems.size());
}

int TestInstaller(const std::string& path, const std::string& password, std::ostream& out,
                  std::ostream& err) {
  InstallerLayout layout = ReadInstaller(path);
  int failures = static_cast<int>(layout.Problems.size());
  for (const std::string& p : layout.Problems) err << "mksfx: problem: " << p << "\n";

  if (!CrcTable) {
    CrcTable = static_cast<uint32_t*>(std::malloc(257 * sizeof(uint32_t)));
    if (!CrcTable) throw std::bad_alloc();
    BuildCrcTable();
  }
  ArchiveHandle = CreateFileA(path.c_str(), GenericRead, FileShareRead, nullptr, OpenExisting,
                              FileAttributeNormal, InvalidHandleValue);
  if (ArchiveHandle == InvalidHandleValue) throw Error("cannot open '" + path + "'");
  for (const WalkedEntry& e : layout.Entries) {
    std::string why = VerifyEntry(e, password);
    if (why.empty()) {
      out << "OK      " << e.Name << "\n";
    } else {
      out << "FAILED  " << e.Name << ": " << why << "\n";
      ++failures;
    }
  }
  CloseHandle(ArchiveHandle);
  ArchiveHandle = InvalidHandleValue;
  if (failures == 0) {
    out << "all " << layout.Entries.size() << " entries OK\n";
  } else {
    out << failures << " failure" << (failures == 1 ? "" : "s") << "\n";
  }
  return failures;
}

}  // namespace sfx::mksfx
