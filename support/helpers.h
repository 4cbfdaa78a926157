// Path, text and file-system helpers, and window centring. No state of their own.
//
// Path conventions: PathStyle::Windows separates folders with '\' and '/' and ends a drive
// prefix with ':'; it builds paths with '\'. PathStyle::Posix separates with '/' and '\' (an
// entry name may use either) and builds with '/'; ':' is an ordinary character and "/" is the
// root that keeps its separator as "C:\" does. Every path helper takes the style, defaulting to
// the build's native one, so both conventions are tested on every build.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "sfx_config.h"
#include "support/text.h"

namespace sfx {

enum class PathStyle { Windows, Posix };
constexpr PathStyle NativePathStyle = config::NativeSeparator == '\\' ? PathStyle::Windows : PathStyle::Posix;

// a when a <= b, else b (signed).
int32_t MinInt(int32_t a, int32_t b);

// A copy with 'A'..'Z' lowered; bytes of 128 and above unchanged.
Text LowerCaseAscii(const Text& text);

// Bytes before the first NUL.
int32_t TextLength(const char* text);

// A copy in which every separator is the style's own ('/' -> '\' for Windows, '\' -> '/' for
// POSIX).
Text ToBackslashes(const Text& text, PathStyle style = NativePathStyle);

// The same, in place, on a NUL-terminated buffer; returns the buffer.
char* ToBackslashesInPlace(char* text, PathStyle style = NativePathStyle);

// The characters after the last separator (and ':' for Windows), at most the first 255.
Text FileNameOf(const Text& path, PathStyle style = NativePathStyle);

// The folder part: "C:\x.txt" -> "C:\", "C:\a\b" -> "C:\a", "file" -> "", "/x" -> "/" (POSIX).
Text FolderOf(const Text& path, PathStyle style = NativePathStyle);

// The text without one trailing build separator ('\' for Windows, '/' for POSIX).
Text DropTrailingBackslash(const Text& text, PathStyle style = NativePathStyle);

// The first `count` bytes, cut before the first NUL among them.
Text TextFromCounted(const char* buffer, uint16_t count);

// True when a file or folder exists at `path` (NUL-terminated, writable). A path that does not
// end in a separator has its separators turned into the style's own in place; a path that ends
// in one exists when the folder lists at least one entry. Any length is searched.
bool PathExists(char* path, PathStyle style = NativePathStyle);

// Creates every missing folder of `folder`, parents first. Failures are quiet: the caller tests
// the result with PathExists.
void ForceFolders(const Text& folder, PathStyle style = NativePathStyle);

// Moves `window` to the centre of the primary screen (negative when it is larger).
void CenterWindow(Window window);

}  // namespace sfx
