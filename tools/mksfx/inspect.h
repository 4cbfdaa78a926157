// Looking into a finished installer without installing it, with the installer's own code.
//
// ReadInstaller finds the archive: the first position in the file that holds a local header
// signature (50 4B 03 04, or the other one the installer takes, 00 00 00 50) and is preceded by
// a prefix holding the file's size; failing that, the first 50 4B 03 04 (a stub never holds those
// bytes). It then reads the entries through the installer's reader (archive/reader.h), which
// checks every local header against the central directory, and notes for each entry whether the
// installer would refuse it: a name it must not write (with the rules of Windows for a Windows
// stub, one that starts with "MZ"), or a method it cannot decode. Problems lists every reason the
// installer would not install the whole archive: a stored size differing from the file's, the
// file reaching 2 GiB, a damaged archive (the installer then installs nothing), a refused entry
// (the installer stops there). `visit`, when given, is called for each entry while the
// installer's LocalHeader holds it and the archive stands at its data. Throws Error when the file
// cannot be read or holds no archive at all.
//
// ListInstaller prints one line per entry, marking refused ones; TestInstaller also decodes every
// entry the installer would install with the installer's own extraction (DecodeEntryData),
// writing the output nowhere, and prints one line per entry. Both return the number of failures
// (problems, refused or bad entries, encrypted entries that could not be checked for want of a
// password), so 0 means the installer would install everything.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace sfx::mksfx {

struct WalkedEntry {
  std::string Name;  // the stored bytes
  uint64_t HeaderOffset = 0;
  uint64_t DataOffset = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  std::string Refusal;  // why the installer refuses the entry; empty when it takes it
};

struct InstallerLayout {
  uint64_t FileSize = 0;
  uint64_t ArchiveOffset = 0;
  uint32_t StoredSize = 0;
  bool Damaged = false;
  std::vector<WalkedEntry> Entries;
  std::vector<std::string> Problems;
};

InstallerLayout ReadInstaller(const std::string& path,
                              const std::function<void(const WalkedEntry&)>& visit = {});

int ListInstaller(const std::string& path, std::ostream& out, std::ostream& err);

int TestInstaller(const std::string& path, const std::string& password, std::ostream& out,
                  std::ostream& err);

}  // namespace sfx::mksfx
