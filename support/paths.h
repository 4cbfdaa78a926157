// Path and file-system helpers. No state of their own.
//
// Path conventions: PathStyle::Windows separates folders with '\' and '/' and ends a drive
// prefix with ':'; it builds paths with '\'. PathStyle::Posix separates with '/' and '\' (an
// entry name may use either) and builds with '/'; ':' is an ordinary character and "/" is the
// root that keeps its separator as "C:\" does. Every path helper takes the style, defaulting to
// the build's native one, so both conventions are tested on every build.
//
// Where a rule below names "the build separator" it means '\' for Windows and '/' for POSIX:
// the trailing-separator rules look at that one character only, as the Windows rules look at
// '\' only.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "sfx_config.h"
#include "support/text.h"

namespace sfx {

enum class PathStyle { Windows, Posix };
constexpr PathStyle NativePathStyle = config::NativeSeparator == '\\' ? PathStyle::Windows : PathStyle::Posix;

// The character paths of `style` are built with.
constexpr char BuildSeparator(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

// A copy in which every separator is the style's own ('/' -> '\' for Windows, '\' -> '/' for
// POSIX).
Text ToBackslashes(const Text& text, PathStyle style = NativePathStyle);

// The same, in place, on a NUL-terminated buffer; returns the buffer.
char* ToBackslashesInPlace(char* text, PathStyle style = NativePathStyle);

// The characters after the last separator (and ':' for Windows), at most the first 255.
Text FileNameOf(const Text& path, PathStyle style = NativePathStyle);

// The folder part.
// Windows: a 3-character path holding a ':' is its own folder ("C:\" -> "C:\"); otherwise the
// text before the last '\', '/' or ':', keeping a ':' ("C:x.txt" -> "C:") and a drive root's
// separator ("C:\x.txt" -> "C:\"); "file" and "\file" -> "".
// POSIX: the text before the last '/' or '\'; a separator in first place is the root and is
// kept ("/x" -> "/", "/" -> "/"); "file" -> "".
Text FolderOf(const Text& path, PathStyle style = NativePathStyle);

// The text without one trailing build separator; otherwise unchanged.
Text DropTrailingBackslash(const Text& text, PathStyle style = NativePathStyle);

// The search pattern PathExists hands to FindFirstFileA for `path` (NUL-terminated, writable):
// for a path ending in the build separator, a copy followed by "*.*" with every separator made
// the style's own (the caller's path is left alone); for any other path, the path itself after
// its separators were made the style's own in place (the caller sees the change).
Text PathSearchPattern(char* path, PathStyle style = NativePathStyle);

// True when a file or folder exists at `path` (NUL-terminated, writable): FindFirstFileA
// finds PathSearchPattern(path). A path ending in the build separator exists when the folder
// lists at least one entry (every folder lists "."); paths of any length are searched. An empty
// path, or one whose search cannot start for any reason, gives false.
bool PathExists(char* path, PathStyle style = NativePathStyle);

// Creates every missing folder of `folder`, parents first, on its own copy: drops one trailing
// build separator; does nothing for a drive (Windows: fewer than 3 characters left), the root
// (POSIX: nothing left, so "/" is never created, while a short relative name like "ab" is) or
// a folder that exists; otherwise creates, outermost first, the path cut at each build
// separator from the 3rd (Windows) or 2nd (POSIX) character on, then the whole path: one
// CreateDirectoryA per level, which fails quietly for a folder that exists, and no test of each
// level first (linear in the depth where the backend walks on from the folder it made last). A
// path that is its own folder ("C:x") is created alone. Failures are quiet: the caller tests
// the result with PathExists.
void ForceFolders(const Text& folder, PathStyle style = NativePathStyle);

}  // namespace sfx
