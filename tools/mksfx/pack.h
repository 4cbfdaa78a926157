// Packing: from the inputs on the command line to a finished installer.
//
// The installer is the stub's bytes, the 8-byte prefix (u32 total file size, u32 zero) and a
// ZIP archive whose first local header sits right after the prefix. Every entry is written as
// the installer walks it: no extra field in the local header, no data descriptor (but see
// encrypted entries of an input ZIP below), the real CRC-32 and sizes in the local header,
// names of 1 to 258 bytes with '/' separators, and the whole file below 2 GiB. The central
// directory counts its offsets from the start of the file, so ordinary ZIP tools read the installer
// too.
//
// Entries, in order: the licence entry "!!licence.txt" when a licence or a launch command is
// given (never encrypted), then each input in command-line order. A folder contributes its
// files recursively, sorted bytewise, under the name it was given by ("." gives its contents
// no prefix); an empty folder becomes a folder entry. A single input that is a file ending in
// ".zip" contributes its entries instead: folder entries are kept, data descriptors and extra
// fields dropped, stored, deflated, bzip2 and LZMA entries decoded and compressed again (a
// deflated entry keeps its own stream where that is smaller), other methods refused; encrypted
// entries are copied as they are (flags kept; where flags bit 3 is set, as the check byte
// needs, a 16-byte data descriptor with its signature follows the data, which the installer
// steps over); a symbolic link among them is refused, or with FollowLinks packed as the file it
// points to in the same ZIP (zip_links.h). Each entry is deflated at the chosen level (compress.h:
// whole with libdeflate, or in pieces when large) and stored where that is not smaller; with a
// password, every entry but the licence and folders is encrypted (zip_cipher.h).
//
// Entries are compressed on `Threads` threads and written in plan order as they finish; the
// bytes do not depend on the number of threads. Memory stays bounded whatever the file sizes:
// a file larger than PieceSize is read, compressed and written a piece at a time, and the
// content in flight between reading and writing is capped. A file that changes while it is
// packed is an error.
//
// Stored times: SOURCE_DATE_EPOCH (UTC) when given, otherwise each file's modification time in
// local time; entries of an input ZIP keep their own. The central directory (never the local
// header) also holds the same moment in UTC, as an extended timestamp extra field, for every
// entry but those of an input ZIP. Equal inputs give equal bytes.
//
// Pack throws Error for every failure (unreadable input, bad name, duplicate name, a symbolic
// link leading outside its input folder without FollowLinks, oversized result, damaged,
// lying or unsupported input ZIP, unusable stub, a file changed while packed, a licence longer
// than the installer shows, a name marked UTF-8 that is not); the output
// file then does not appear, and an existing one is left as it was.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "format/zip_format.h"

namespace sfx::mksfx {

constexpr char LicenceEntryName[] = "!!licence.txt";

// The installer shows at most this many bytes of the licence.
constexpr size_t LicenceDisplayLimit = LicenceReadSize;

// A file must stay below 2 GiB: the installer handles positions as signed 32-bit values.
constexpr uint64_t MaxInstallerSize = LargestPosition;

// The level packing uses unless told otherwise: chosen by bench/pack_bench.sh as the one that
// beats zip -9 on both time and size. Level 12 gives the smallest output.
constexpr int DefaultLevel = 9;

struct PackOptions {
  std::string Output;
  std::string StubPath;
  std::vector<std::string> Inputs;
  std::string BaseFolder;                  // inputs are found below it; "" = current folder
  std::optional<std::string> LicencePath;  // the licence text file
  std::optional<std::string> RunCommand;   // the command the installer starts afterwards
  int Level = DefaultLevel;                // 0 stores everything
  std::string Password;                    // empty: no encryption
  std::optional<std::time_t> FixedTime;    // SOURCE_DATE_EPOCH
  bool ShowProgress = false;
  bool FollowLinks = false;  // links leading outside their input folder, and links in an input
                             // ZIP, are packed as what they point to
  unsigned Threads = 0;      // compressing threads; 0: one per core
};

struct PackSummary {
  size_t Entries = 0;
  uint64_t ArchiveOffset = 0;
  uint64_t InstallerSize = 0;
  std::vector<std::string> Warnings;
};

PackSummary Pack(const PackOptions& options);

// One compressing thread per core the system reports.
unsigned DefaultThreads();

// The licence entry's content: "a=" + command + CR LF when a command is given, then the
// licence text. Throws when the command holds a line break or a NUL byte.
std::string LicenceEntryText(const std::optional<std::string>& licence,
                             const std::optional<std::string>& runCommand);

// The value of SOURCE_DATE_EPOCH: nullopt when unset or empty; throws when not a number.
std::optional<std::time_t> ParseSourceDateEpoch(const char* value);

}  // namespace sfx::mksfx
