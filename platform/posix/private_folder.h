// A folder private to the user, for files that must not be read or replaced by anyone else.
#pragma once

#include <cstddef>

namespace sfx {

// Makes sure `<base>/sfxkit-<uid>` is a folder private to the effective user and writes its
// path, ending in '/', to `path` (`capacity` bytes, NUL included). The folder is created with
// mode 0700 when missing. An existing entry is used only when it is a real folder (not a
// symbolic link), owned by the user, with no access for group or others; otherwise, and when
// the name cannot be created, a fresh folder `<base>/sfxkit-<uid>-XXXXXX` is made with mkdtemp
// and checked the same way. Returns the path's length, or 0 when no private folder could be
// had or its path does not fit (then `path` holds an empty text when capacity > 0).
size_t PreparePrivateFolder(const char* base, char* path, size_t capacity);

// True when `path` is a real folder (not a symbolic link) owned by the effective user, which
// the user may read, write and search and no one else may use at all.
bool IsPrivateFolder(const char* path);

}  // namespace sfx
