// Looking into a finished installer without installing it, with the installer's own code.
//
// ReadInstaller finds the archive where the stub reads it: the stub is told by the file's first
// bytes ("MZ" the Windows stub, ELF the POSIX one), its image is that stub's image size
// (sfx_package.h) and must end with the stub marker, and the archive starts 8 bytes after it.
// It throws Error, inspecting nothing, for a file whose stub it cannot identify and for an image
// holding another place an archive could start (a second stub marker, or a local header
// signature, which no stub holds): a decoy archive in a stub's padding is refused, not listed.
// It then reads the entries through the installer's reader (archive/reader.h), which checks
// every local header against the central directory, and judges each with the installer's own
// verdicts (archive/verdict.h) under the rules of the stub found: the name as written, and
// whether the installer refuses the entry (Refusal). Problems lists every reason the installer
// would not install the whole archive: the stored size failing the stub's rule (a signature's
// certificate table after it is allowed), the file reaching 2 GiB, a damaged archive (the
// installer then installs nothing), a refused entry (the installer stops there). `visit`, when
// given, is called for each entry while the installer's LocalHeader holds it and the archive
// stands at its data. Throws Error when the file cannot be read.
//
// ListInstaller prints one line per entry, marking refused ones; TestInstaller also decodes every
// file entry the installer would install with the installer's own extraction (DecodeEntryData),
// writing the output nowhere, and prints one line per entry; folder entries are made by the
// installer, not decoded; an entry the stub found makes into a symbolic link (Link) has its
// target decoded and judged as the installer judges it (DecodeLinkTarget), a target leading
// out of the install folder being refused. Every name, here and in the problems, is printed as
// the stub's report lines show it (shown_text.h: AppendShownCharacters), so no control or
// format character of an archive reaches the terminal. Both return the number of failures (problems, refused or bad entries,
// encrypted entries that could not be checked for want of a password), so 0 means the installer
// would install everything. Each verdict has one wording here (VerdictWords in inspect.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/verdict.h"

namespace sfx::mksfx {

struct WalkedEntry {
  std::string Name;  // as the installer writes it (NameAsWritten)
  uint64_t HeaderOffset = 0;
  uint64_t DataOffset = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint32_t ListedSize = 0;  // the uncompressed size the central directory records
  bool Link = false;        // the installer makes it into a symbolic link (IsLinkEntry)
  Verdict Refusal = Verdict::Accepted;  // the installer's refusal of the entry, if any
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
