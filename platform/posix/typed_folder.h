// The install folder as a person types it, on POSIX: TakeTypedFolder (platform.h) and the
// absolute folder the outcome line names.
//
// ExpandHome writes `typed` into `out` (`size` bytes) with a leading "~", alone or before a '/',
// replaced by `home`; any other text (a "~" later on, "~name") is copied as it is. False, with
// `out` unchanged, when `home` is empty or the result needs more than `size` bytes with its NUL.
//
// AbsoluteFolder writes `path` into `out` as an absolute path: joined to `current` when it is
// relative, with empty and "." components and a trailing '/' dropped ("/" stays). ".." is kept:
// through a symbolic link it need not name the folder above. False, with `out` unchanged, when
// the result does not fit in `size` bytes.
//
// AbsoluteInstallFolder is the absolute form that TakeTypedFolder kept, while the current folder
// was still the user's, for the folder it returned; any other `installFolder` is made absolute
// from the current folder now. The kept form lives in this module until the next
// TakeTypedFolder.
#pragma once

#include <cstddef>

namespace sfx {

bool ExpandHome(const char* typed, const char* home, char* out, size_t size);

bool AbsoluteFolder(const char* path, const char* current, char* out, size_t size);

const char* AbsoluteInstallFolder(const char* installFolder);

}  // namespace sfx
