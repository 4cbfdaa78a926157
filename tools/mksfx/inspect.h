// Looking into a finished installer without installing it.
//
// ReadInstaller finds the archive (the first local header signature in the file: a stub never
// holds those bytes), reads the 8-byte prefix before it, and walks the local headers from
// there as the installer does: each header's name and compressed size give the next one, and
// the walk ends at the first position that holds no local header. It then reads the central
// directory and compares it with the walk. Every break of the installer's rules (stored size
// differing from the file's, extra fields, names out of bounds, entries cut off, a central
// directory that disagrees) is recorded in Problems. Throws Error when the file cannot be read
// or holds no archive at all.
//
// ListInstaller prints one line per entry; TestInstaller decodes every entry with the
// installer's own decoder, decryption and CRC-32, writing the output nowhere, and prints one
// line per entry. Both return the number of failures (problems, bad entries, encrypted entries
// that could not be checked for want of a password), so 0 means all is well.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sfx::mksfx {

struct WalkedEntry {
  std::string Name;
  uint64_t HeaderOffset = 0;
  uint64_t DataOffset = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint16_t Date = 0;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
};

struct InstallerLayout {
  uint64_t FileSize = 0;
  uint64_t ArchiveOffset = 0;
  uint32_t StoredSize = 0;
  std::vector<WalkedEntry> Entries;
  std::vector<std::string> Problems;
};

InstallerLayout ReadInstaller(const std::string& path);

int ListInstaller(const std::string& path, std::ostream& out, std::ostream& err);

int TestInstaller(const std::string& path, const std::string& password, std::ostream& out,
                  std::ostream& err);

}  // namespace sfx::mksfx
