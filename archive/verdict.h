// What the installer decides about each entry and about its launch command, and the words it
// says it with. The install pass (walk.cpp, install.cpp, extract.cpp), the stub's --list and
// --check (shell/Inspect.cpp) and mksfx's --list and --test (tools/mksfx/inspect.cpp, plan.cpp)
// all decide through these functions, so that what an inspection reports is what an install
// does. Nothing here shows anything or depends on the window code.
//
// NameRules: how a stub reads entry names, and whether it makes the entries recorded as symbolic
// links into links. StubNameRules is this build's (sfx_config.h); mksfx takes the rules of the
// stub it finds in an installer.
//
// NameAsWritten(stored, length, flags, rules): the name an entry is created, listed, matched and
// shown under: the stored bytes cut before their first NUL and, with rules.Cp437Names, a name
// without flags bit 11 that is not valid UTF-8 converted from code page 437 to UTF-8 (a marked
// name, or one that is valid UTF-8 already, is kept as stored).
//
// Verdicts on one entry, each judged on the name as written:
//   NameVerdict    UnsafeName when the name is empty or IsSafeEntryName (with
//                  rules.WindowsNames) refuses it; the walk stops at such an entry;
//   MethodVerdict  UnknownMethod for a file entry whose method is neither stored nor deflated
//                  or that has strong encryption (flags bit 6); a folder entry (IsFolderEntry)
//                  is made without reading its data and is never refused for its method;
//   RefusalOf      the first of the two that is not Accepted.
// NeedsUnlocking: a file entry with flags bit 0; a folder entry needs no password.
// IsLinkEntry: an entry the rules make into a symbolic link (rules.SymbolicLinks and
// IsSymbolicLinkEntry); its data is the link's target.
// DecodeLinkTarget: the verdict on such an entry's target, the one the install, --check and
// mksfx --test give. UnsafeLink when the central directory's size `listedSize` exceeds
// MaxLinkTargetLength (nothing is decoded then) or the decoded target is not contained
// (IsContainedLinkTarget, for the entry's FolderDepth); CrcFailed when the data does not give
// its CRC-32; otherwise Accepted, with the target in `target`, NUL-terminated. The entry is the
// one LocalHeader holds, ArchiveHandle at its data (after the encryption header, unlocked);
// its bytes go to `target` instead of EntryIo's writer, which is left as it was.
//
// Unlocking: ReadEncryptionHeader reads the 12 bytes at ArchiveHandle (the entry's data) into
// `header`; false when fewer arrived. Unlocks tests a password of `length` bytes against it for
// the entry LocalHeader holds (CheckPassword); an empty password never unlocks and leaves
// ZipKeys alone; after true, ZipKeys decipher the data that follows the header.
// PasswordVerdict: NeedsPassword for an empty password, WrongPassword for one that does not
// unlock, Accepted for one that does.
//
// VerdictText: the installer's words for a verdict, the same in its message boxes, its outcome
// line and --check's lines; "" for Accepted and for NotWritten, a file, folder or link the
// system would not make or write, which is worded by its path and the system's reason
// (outcome.h). CrcFailed is an entry whose data did not give its CRC-32 (or was cut short).
//
// Launch commands. ProgramOfCommand: the program a command line starts, as WinExec takes it at
// first: the quoted text up to the closing quote, or else the first word (blanks and tabs before
// it skipped). LaunchProgramOf(command): that program as the install pass takes it. Rooted when it begins with '/' or '\' or a drive ("X:"); BareName when it
// holds no separator; a relative program names the entry Entry below the install folder: its
// components joined by the build separator, "." and empty ones dropped, each ".." taking back
// the one before; LeavesFolder when a ".." would leave the install folder or nothing is left.
// The install starts a relative program that is not a bare name only when this run wrote and
// verified the entry it names.
// CommandNamesFile: launch rule (a), the whole command equals the file name `lowerFileName`
// (already lowered) with A-Z case ignored. IsLauncherName: rule (b), a lowered file name that
// starts with "zant", has no 'r' as its sixth character and ends in ".exe". A rule that names a
// file makes the command that file's path followed by LaunchArgument.
#pragma once

#include <cstdint>

#include "archive/names.h"
#include "format/zip_format.h"
#include "sfx_config.h"
#include "support/text.h"

namespace sfx {

struct NameRules {
  bool WindowsNames;  // the file system rules of Windows hold too (reader.h: IsSafeEntryName)
  bool Cp437Names;    // unmarked names that are not UTF-8 are code page 437
  bool SymbolicLinks; // entries recorded as symbolic links become links
};

constexpr NameRules StubNameRules{config::WindowsNames, config::Cp437Names, config::SymbolicLinks};

enum class Verdict : uint8_t {
  Accepted,
  UnsafeName,
  UnknownMethod,
  UnsafeLink,
  NeedsPassword,
  WrongPassword,
  CrcFailed,
  NotWritten,
};

// Inline, so that a stub whose rules convert nothing holds no code page conversion.
inline Text NameAsWritten(const char* stored, uint16_t length, uint16_t flags, NameRules rules) {
  Text name = TextFromCounted(stored, length);
  if (rules.Cp437Names && (flags & FlagUtf8Name) == 0 && !IsValidUtf8(name.c_str(), name.size())) {
    return Cp437ToUtf8(name.c_str(), name.size());
  }
  return name;
}

Verdict NameVerdict(const Text& name, NameRules rules);
Verdict MethodVerdict(const Text& name, uint16_t flags, uint16_t method);
Verdict RefusalOf(const Text& name, uint16_t flags, uint16_t method, NameRules rules);
bool NeedsUnlocking(const Text& name, uint16_t flags);

inline bool IsLinkEntry(const DirectoryEntry& listed, NameRules rules) {
  return rules.SymbolicLinks && IsSymbolicLinkEntry(listed);
}

struct LinkTarget {
  char Bytes[MaxLinkTargetLength + 1];
  uint32_t Length;
};

Verdict DecodeLinkTarget(const Text& name, uint32_t listedSize, LinkTarget* target);

struct EncryptionHeader {
  // Twice the header: the deciphered copy, then the bytes as read (CheckPassword's layout).
  uint8_t Block[2 * EncryptionHeaderSize];
};

bool ReadEncryptionHeader(EncryptionHeader* header);
bool Unlocks(EncryptionHeader* header, const char* password, int32_t length);
Verdict PasswordVerdict(EncryptionHeader* header, const char* password, int32_t length);

const char* VerdictText(Verdict verdict);

constexpr char LaunchArgument[] = " /INIT";

struct LaunchProgram {
  Text Program;  // as the command writes it
  Text Entry;    // relative and inside the install folder: the entry name it names
  bool Rooted;
  bool BareName;
  bool LeavesFolder;
};

Text ProgramOfCommand(const Text& command);
LaunchProgram LaunchProgramOf(const Text& command);
bool CommandNamesFile(const Text& command, const Text& lowerFileName);
bool IsLauncherName(const Text& lowerFileName);

}  // namespace sfx
