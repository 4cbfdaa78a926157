#include "support/paths.h"

#include <cstring>

namespace sfx {

namespace {

constexpr int32_t MaxFileNameLength = 255;

// Separators that split a path into folder and name: both slashes for either style, and the
// drive colon for Windows.
bool IsNameBoundary(char c, PathStyle style) {
  return c == '/' || c == '\\' || (style == PathStyle::Windows && c == ':');
}

// The character ToBackslashes replaces with the build separator.
constexpr char ForeignSeparator(PathStyle style) { return style == PathStyle::Windows ? '/' : '\\'; }

// The shortest path ForceFolders creates: what is shorter is a drive ("C:", "C:\") or the root.
constexpr int32_t FirstCreatedLength(PathStyle style) { return style == PathStyle::Windows ? 3 : 1; }

int32_t LastBoundary(const Text& path, PathStyle style) {
  int32_t i = path.size() - 1;
  while (i >= 0 && !IsNameBoundary(path[i], style)) --i;
  return i;
}

}  // namespace

Text ToBackslashes(const Text& text, PathStyle style) {
  Text converted = text;
  const char from = ForeignSeparator(style);
  for (int32_t i = 0; i < converted.size(); ++i) {
    if (converted[i] == from) converted[i] = BuildSeparator(style);
  }
  return converted;
}

char* ToBackslashesInPlace(char* text, PathStyle style) {
  const char from = ForeignSeparator(style);
  for (char* c = text; *c; ++c) {
    if (*c == from) *c = BuildSeparator(style);
  }
  return text;
}

Text FileNameOf(const Text& path, PathStyle style) {
  const int32_t start = LastBoundary(path, style) + 1;
  return Text(path.c_str() + start, MinInt(path.size() - start, MaxFileNameLength));
}

Text FolderOf(const Text& path, PathStyle style) {
  const int32_t n = path.size();
  if (style == PathStyle::Windows && n == 3 && std::memchr(path.c_str(), ':', 3)) return path;
  const int32_t last = LastBoundary(path, style);
  if (last < 0) return Text();
  if (path[last] == ':') return Text(path.c_str(), last + 1);
  // A root keeps its separator: "C:\" for Windows, "/" for POSIX.
  const bool driveRoot = style == PathStyle::Windows && last == 2 && path[1] == ':';
  const bool posixRoot = style == PathStyle::Posix && last == 0;
  if (driveRoot || posixRoot) return Text(path.c_str(), last + 1);
  return Text(path.c_str(), last);
}

Text DropTrailingBackslash(const Text& text, PathStyle style) {
  Text dropped = text;
  if (!dropped.empty() && dropped.back() == BuildSeparator(style)) dropped.Resize(dropped.size() - 1);
  return dropped;
}

Text PathSearchPattern(char* path, PathStyle style) {
  const int32_t n = TextLength(path);
  if (n > 0 && path[n - 1] == BuildSeparator(style)) {
    Text pattern(path, n);
    pattern.Append("*.*");
    ToBackslashesInPlace(pattern.data(), style);
    return pattern;
  }
  ToBackslashesInPlace(path, style);
  return Text(path, n);
}

bool PathExists(char* path, PathStyle style) {
  if (path[0] == '\0') return false;
  const Text pattern = PathSearchPattern(path, style);
  FindData data;
  const FindHandle search = FindFirstFileA(pattern.c_str(), &data);
  if (search == InvalidFindHandle) return false;
  FindClose(search);
  return true;
}

void ForceFolders(const Text& folder, PathStyle style) {
  Text path = DropTrailingBackslash(folder, style);
  if (path.size() < FirstCreatedLength(style) || PathExists(path.data(), style)) return;
  // PathExists has made the separators the style's own. Every folder of the path is created in
  // turn from the outermost, each cut of the path at a separator; one that exists fails quietly.
  // Looking for the deepest existing folder first would ask about every level with the whole
  // path up to it, which costs the system a walk of that path: quadratic in the depth.
  const char separator = BuildSeparator(style);
  for (int32_t end = FirstCreatedLength(style); end <= path.size(); ++end) {
    if (end < path.size() && path[end] != separator) continue;
    // "a//b": the empty folder between two separators is no folder to create.
    if (end < path.size() && path[end - 1] == separator) continue;
    const char kept = path[end];
    path[end] = '\0';
    CreateDirectoryA(path.c_str(), nullptr);
    path[end] = kept;
  }
}

}  // namespace sfx
