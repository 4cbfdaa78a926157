#include "tools/mksfx/inspect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <new>

#include "archive/entry_data.h"
#include "archive/reader.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "platform/platform.h"
#include "support/text.h"
#include "tools/mksfx/error.h"
#include "tools/mksfx/host.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

// The archive offset the installer was built with: where its prefix holds the file's size in
// front of a header signature.
uint64_t FindArchive(const std::vector<uint8_t>& file, const std::string& path) {
  const uint64_t size = file.size();
  for (uint64_t at = PayloadPrefixSize; at + 4 <= size; ++at) {
    const uint32_t signature = Get32(file.data(), at);
    if ((signature == LocalSignature || signature == ZeroLedSignature) &&
        Get32(file.data(), at - PayloadPrefixSize) == static_cast<uint32_t>(size)) {
      return at;
    }
  }
  for (uint64_t at = 0; at + 4 <= size; ++at) {
    if (Get32(file.data(), at) == LocalSignature) return at;
  }
  throw Error("'" + path + "' holds no archive");
}

std::string Refusal(const std::string& name, uint16_t method, bool windowsNames) {
  const Text text = TextFromCounted(name.data(), static_cast<uint16_t>(name.size()));
  if (text.empty()) return "empty name";
  if (!IsSafeEntryName(text, windowsNames)) return "a name the installer must not write";
  if (!IsKnownMethod(method)) return MethodName(method) + " compression, which the installer cannot read";
  return "";
}

// Runs `body` with ArchiveHandle open on `path`, closing it on every way out.
template <typename Body>
void WithArchiveHandle(const std::string& path, Body body) {
  ArchiveHandle = CreateFileA(path.c_str(), GenericRead, FileShareRead, nullptr, OpenExisting,
                              FileAttributeNormal, InvalidHandleValue);
  if (ArchiveHandle == InvalidHandleValue) throw Error("cannot open '" + path + "'");
  try {
    body();
  } catch (...) {
    CloseHandle(ArchiveHandle);
    ArchiveHandle = InvalidHandleValue;
    throw;
  }
  CloseHandle(ArchiveHandle);
  ArchiveHandle = InvalidHandleValue;
}

// Checks the entry LocalHeader holds, the archive standing at its data; "" when it checks out.
std::string VerifyEntry(const std::string& password) {
  if (LocalHeader.Flags & FlagEncrypted) {
    if (password.empty()) return "encrypted; give a password to check it";
    uint8_t block[2 * EncryptionHeaderSize];
    uint32_t got = 0;
    ReadFile(ArchiveHandle, block + EncryptionHeaderSize, EncryptionHeaderSize, &got, nullptr);
    if (got != static_cast<uint32_t>(EncryptionHeaderSize)) return "cut off in its encryption header";
    const uint32_t timeDate = LocalHeader.ModTime | (uint32_t(LocalHeader.ModDate) << 16);
    if (!CheckPassword(block, EncryptionHeaderSize, LocalHeader.Flags, LocalHeader.Crc32, timeDate,
                       password.data(), static_cast<int32_t>(password.size()))) {
      return "wrong password";
    }
  }
  OutputHandle = CreateFileA(NullDevicePath(), GenericWrite, 0, nullptr, CreateAlways,
                             FileAttributeNormal, InvalidHandleValue);
  if (OutputHandle == InvalidHandleValue) throw Error(std::string("cannot open ") + NullDevicePath());
  const DecodeResult result = DecodeEntryData();
  CloseHandle(OutputHandle);
  OutputHandle = InvalidHandleValue;
  return result == DecodeResult::Verified ? "" : "CRC-32 mismatch";
}

std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

}  // namespace

InstallerLayout ReadInstaller(const std::string& path,
                              const std::function<void(const WalkedEntry&)>& visit) {
  const std::vector<uint8_t> file = ReadWholeFile(path);
  InstallerLayout layout;
  layout.FileSize = file.size();
  layout.ArchiveOffset = FindArchive(file, path);
  const bool windowsNames = file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
  if (layout.FileSize > static_cast<uint64_t>(LargestPosition)) {
    layout.Problems.push_back("the file reaches 2 GiB");
    return layout;
  }
  if (layout.ArchiveOffset < static_cast<uint64_t>(PayloadPrefixSize)) {
    layout.Problems.push_back("the archive starts before room for the 8-byte prefix");
    return layout;
  }
  layout.StoredSize = Get32(file.data(), layout.ArchiveOffset - PayloadPrefixSize);
  if (layout.StoredSize != layout.FileSize) {
    layout.Problems.push_back("the stored size " + std::to_string(layout.StoredSize) + " differs from the file's " +
                              std::to_string(layout.FileSize) + " bytes: the installer is cut off or damaged");
  }

  WithArchiveHandle(path, [&] {
    ArchiveOffset = static_cast<int32_t>(layout.ArchiveOffset);
    FormSignature();
    ArchiveEntries entries;
    EntryRead read = OpenArchiveEntries(&entries) ? EntryRead::Entry : EntryRead::Damaged;
    while (read == EntryRead::Entry && (read = NextArchiveEntry(&entries)) == EntryRead::Entry) {
      WalkedEntry e;
      e.Name.assign(entries.Name, static_cast<size_t>(entries.NameLength));
      e.HeaderOffset = static_cast<uint64_t>(entries.Base + entries.Listed.LocalOffset);
      e.DataOffset = static_cast<uint64_t>(LastSeekPosition);
      e.Flags = LocalHeader.Flags;
      e.Method = LocalHeader.Method;
      e.Crc = LocalHeader.Crc32;
      e.CompressedSize = LocalHeader.CompressedSize;
      e.UncompressedSize = LocalHeader.UncompressedSize;
      e.Refusal = Refusal(e.Name, e.Method, windowsNames);
      if (!e.Refusal.empty()) layout.Problems.push_back("the installer refuses '" + e.Name + "': " + e.Refusal);
      if (visit) visit(e);
      layout.Entries.push_back(std::move(e));
    }
    if (read == EntryRead::Damaged) {
      layout.Damaged = true;
      layout.Problems.push_back(std::string("the archive is damaged, and the installer installs nothing: ") +
                                entries.Why);
    }
    CloseArchiveEntries(&entries);
  });
  if (layout.Entries.empty() && !layout.Damaged) {
    layout.Problems.push_back("the archive holds no entry the installer can read");
  }
  return layout;
}

int ListInstaller(const std::string& path, std::ostream& out, std::ostream& err) {
  InstallerLayout layout = ReadInstaller(path);
  out << std::setw(10) << "Length" << std::setw(11) << "Packed" << "  " << std::left << std::setw(9) << "Method"
      << std::setw(10) << "Encrypted" << std::setw(10) << "CRC-32" << "Name\n"
      << std::right;
  for (const WalkedEntry& e : layout.Entries) {
    out << std::setw(10) << e.UncompressedSize << std::setw(11) << e.CompressedSize << "  " << std::left
        << std::setw(9) << MethodName(e.Method) << std::setw(10) << ((e.Flags & FlagEncrypted) ? "yes" : "no")
        << std::setw(10) << Hex8(e.Crc) << e.Name << std::right;
    if (!e.Refusal.empty()) out << "  REFUSED: " << e.Refusal;
    out << "\n";
  }
  out << layout.Entries.size() << " entries; archive at offset " << layout.ArchiveOffset << "; installer "
      << layout.FileSize << " bytes\n";
  for (const std::string& p : layout.Problems) err << "mksfx: problem: " << p << "\n";
  return static_cast<int>(layout.Problems.size());
}

int TestInstaller(const std::string& path, const std::string& password, std::ostream& out,
                  std::ostream& err) {
  if (!CrcTable) {
    CrcTable = static_cast<uint32_t*>(std::malloc(257 * sizeof(uint32_t)));
    if (!CrcTable) throw std::bad_alloc();
    BuildCrcTable();
  }
  int failures = 0;
  const InstallerLayout layout = ReadInstaller(path, [&](const WalkedEntry& e) {
    const std::string why = e.Refusal.empty() ? VerifyEntry(password) : "refused: " + e.Refusal;
    if (why.empty()) {
      out << "OK      " << e.Name << "\n";
    } else {
      out << "FAILED  " << e.Name << ": " << why << "\n";
      if (e.Refusal.empty()) ++failures;
    }
  });
  failures += static_cast<int>(layout.Problems.size());
  for (const std::string& p : layout.Problems) err << "mksfx: problem: " << p << "\n";
  if (failures == 0) {
    out << "all " << layout.Entries.size() << " entries OK\n";
  } else {
    out << failures << " failure" << (failures == 1 ? "" : "s") << "\n";
  }
  return failures;
}

}  // namespace sfx::mksfx
