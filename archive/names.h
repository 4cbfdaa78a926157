// Entry names and link targets as the installer takes them from the archive.
//
// IsValidUtf8 and Cp437ToUtf8 are what the name as written (verdict.h: NameAsWritten) is made
// with, so that no name reaches a POSIX disk as invalid UTF-8. Where the build does not convert
// (Windows), unmarked names stay bytes of the ANSI code page and marked ones stay UTF-8; the
// install pass tells the platform which (SetNameEncoding).
//
// IsSymbolicLinkEntry: the central directory records the entry as made on Unix (version made
// by, high byte 3) with a file type of symbolic link in the high half of its external
// attributes; its data is the link's target.
//
// IsContainedLinkTarget: whether a link `folderDepth` folders below the install folder may point
// at `target` (bytes, not NUL-terminated). The target must be non-empty, relative, free of NUL
// bytes, at most MaxLinkTargetLength bytes, and of the form "../" repeated at most folderDepth
// times, then names that only go down ("." and empty components allowed). Going up only at the
// start means the target is resolved against the link's own folder before it meets any other
// link, and every other link made by the installer obeys the same rule, so no chain of them
// leads outside the install folder.
//
// FolderDepth counts the folders of an entry name below the install folder: the components
// before its last separator ('/' or '\'), leaving out empty ones and ".".
//
// FitsWindows1252 is true when `text` shows unchanged on Windows: it is valid UTF-8 whose every
// character code page 1252 has, or it is not UTF-8 at all (then it is taken as 1252 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/central_directory.h"
#include "sfx_config.h"
#include "support/paths.h"
#include "support/text.h"

namespace sfx {

constexpr int32_t MaxLinkTargetLength = 4095;

bool IsValidUtf8(const char* bytes, int32_t length);
Text Cp437ToUtf8(const char* bytes, int32_t length);

inline bool IsSymbolicLinkEntry(const DirectoryEntry& listed) {
  return (listed.VersionMadeBy >> 8) == MadeOnUnix &&
         ((listed.ExternalAttributes >> 16) & UnixFileTypeMask) == UnixSymbolicLink;
}

int32_t FolderDepth(const Text& entryName);
bool IsContainedLinkTarget(int32_t folderDepth, const char* target, int32_t length);

bool FitsWindows1252(const char* text, size_t length);

// The UTF-16 code units of UTF-8 `text`, which is what Windows counts a path's length in: one
// per character, two for a character beyond the basic plane.
int32_t Utf16Length(const Text& text);

// Whether Windows can create the file `destination` (UTF-8, a file's path, or a folder's when
// it ends in a separator) by a path shorter than MAX_PATH (WindowsPathLimit units with its NUL),
// together with the file in progress of InProgressNameLength characters that is written beside
// it first, and its folder with room for a file name as CreateDirectory demands (12 units).
constexpr int32_t InProgressNameLength = 17;  // ".sfx-", 8 hex digits, ".tmp" (extract.cpp)
bool FitsWindowsPathLimit(const Text& destination);

}  // namespace sfx
