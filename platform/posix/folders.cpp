// Folders on POSIX: searches, folder creation, the temporary and the current folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/confined_writes.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/private_folder.h"

namespace sfx {

namespace {

// A search keeps no state: FindFirstFileA answers at once, so every successful search hands
// out this one handle and FindClose has nothing to release.
constexpr FindHandle FinishedSearch = FindHandle(1);

constexpr char ListAll[] = "*.*";
constexpr size_t ListAllLength = sizeof ListAll - 1;

// The Win32 convention for filling a caller's buffer: the length on success; the size needed
// (NUL included) and an empty text when it does not fit.
uint32_t CopyOut(const char* text, size_t length, uint32_t size, char* buffer) {
  if (length + 1 > size) {
    if (size > 0) buffer[0] = '\0';
    return static_cast<uint32_t>(length + 1);
  }
  std::memcpy(buffer, text, length + 1);
  return static_cast<uint32_t>(length);
}

// True when `folder` can be opened and lists at least one entry.
bool ListsAnEntry(const char* folder) {
  DIR* listing = opendir(folder);
  if (!listing) {
    SetLastErrorFromErrno();
    return false;
  }
  errno = 0;
  const bool found = readdir(listing) != nullptr;
  if (!found) SetLastErrorFromErrno();
  closedir(listing);
  return found;
}

}  // namespace

// "*.*" after a '/' (or alone) lists that folder (the current one when alone); any other
// pattern is a path, with '*' and '?' taken literally, that exists when lstat finds an entry of
// that name (a symbolic link counts, whatever it points to).
FindHandle FindFirstFileA(const char* pattern, FindData* /*data*/) {
  const size_t n = std::strlen(pattern);
  const bool listing = n >= ListAllLength && std::strcmp(pattern + n - ListAllLength, ListAll) == 0 &&
                       (n == ListAllLength || pattern[n - ListAllLength - 1] == '/');
  if (listing) {
    const size_t folderLength = n - ListAllLength;
    if (folderLength == 0) return ListsAnEntry(".") ? FinishedSearch : InvalidFindHandle;
    char* folder = static_cast<char*>(std::malloc(folderLength + 1));
    if (!folder) std::abort();
    std::memcpy(folder, pattern, folderLength);
    folder[folderLength] = '\0';
    const bool found = ListsAnEntry(folder);
    std::free(folder);
    return found ? FinishedSearch : InvalidFindHandle;
  }
  struct stat st;
  if (n == 0) {
    errno = ENOENT;
    SetLastErrorFromErrno();
    return InvalidFindHandle;
  }
  if (lstat(pattern, &st) != 0) {
    SetLastErrorFromErrno();
    return InvalidFindHandle;
  }
  return FinishedSearch;
}

bool FindClose(FindHandle find) { return find != InvalidFindHandle; }

// mkdirat never follows a link in the last component, so a confined place needs nothing more.
bool CreateDirectoryA(const char* path, void* /*security*/) {
  CreationPlace place;
  if (!FindCreationPlace(path, &place)) {
    SetLastErrorFromErrno();
    return false;
  }
  const bool made = mkdirat(place.folder, place.leaf, 0777) == 0;
  const int error = errno;
  ReleaseCreationPlace(place);
  if (!made) {
    errno = error;
    SetLastErrorFromErrno();
  }
  return made;
}

uint32_t CreateFolderAhead(const char* path) {
  static uint32_t lastToken = 0;
  CreationPlace place;
  if (!FindCreationPlace(path, &place)) {
    SetLastErrorFromErrno();
    return 0;
  }
  uint32_t token = 0;
  {
    InterruptsBlocked blocked;
    if (mkdirat(place.folder, place.leaf, 0777) == 0) {
      token = ++lastToken;
      // A folder an interrupt could not remove is not made ahead.
      if (!HoldFolderAhead(place.folder, place.leaf, place.keptFolderKey, token)) {
        unlinkat(place.folder, place.leaf, AT_REMOVEDIR);
        errno = EMFILE;
        token = 0;
      }
    }
  }
  const int error = errno;
  ReleaseCreationPlace(place);
  if (token == 0) {
    errno = error;
    SetLastErrorFromErrno();
  }
  return token;
}

bool IsPrivateFolder(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & S_IRWXU) == S_IRWXU &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

size_t PreparePrivateFolder(const char* base, char* path, size_t capacity) {
  if (capacity > 0) path[0] = '\0';
  size_t baseLength = std::strlen(base);
  while (baseLength > 1 && base[baseLength - 1] == '/') --baseLength;
  const unsigned uid = static_cast<unsigned>(geteuid());
  // Room for "/sfxkit-", the uid, "-XXXXXX", the final '/' and the NUL.
  const size_t room = baseLength + 48;
  char* candidate = static_cast<char*>(std::malloc(room));
  if (!candidate) std::abort();
  const char* separator = baseLength == 1 && base[0] == '/' ? "" : "/";
  std::snprintf(candidate, room, "%.*s%ssfxkit-%u", static_cast<int>(baseLength), base, separator, uid);
  // A folder this call created belongs to the user and cannot be swapped by anyone else in a
  // sticky folder; chmod makes its mode independent of the umask.
  if (mkdir(candidate, 0700) == 0) chmod(candidate, 0700);
  bool usable = IsPrivateFolder(candidate);
  if (!usable) {
    std::snprintf(candidate, room, "%.*s%ssfxkit-%u-XXXXXX", static_cast<int>(baseLength), base, separator, uid);
    if (mkdtemp(candidate)) {
      chmod(candidate, 0700);
      usable = IsPrivateFolder(candidate);
    }
  }
  size_t length = 0;
  if (usable) {
    length = std::strlen(candidate);
    if (length + 2 <= capacity) {
      std::memcpy(path, candidate, length);
      path[length++] = '/';
      path[length] = '\0';
    } else {
      length = 0;
    }
  }
  std::free(candidate);
  return length;
}

namespace {

// No one but the user (or root) can add, rename or remove entries in `folder`: it is owned by
// one of them and writable by no one else.
bool OnlyUserWrites(const struct stat& folder) {
  const bool trustedOwner = folder.st_uid == geteuid() || folder.st_uid == 0;
  return S_ISDIR(folder.st_mode) && trustedOwner && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Others may add entries to `folder`, but the sticky bit keeps them from renaming or removing
// entries they do not own, so a private folder made inside it stays the user's.
bool HoldsPrivateFolders(const struct stat& folder) {
  const bool trustedOwner = folder.st_uid == geteuid() || folder.st_uid == 0;
  return S_ISDIR(folder.st_mode) && trustedOwner && (folder.st_mode & S_ISVTX) != 0;
}

}  // namespace

namespace {

// The folder made for this run (with its '/'), empty until the first GetTempPathA.
char runFolder[PATH_MAX];

// A new folder for this run alone inside `base` (its path ends in '/'); true with it in
// runFolder.
bool MakeRunFolder(const char* base) {
  const int length = std::snprintf(runFolder, sizeof runFolder, "%srun-XXXXXX", base);
  if (length < 0 || static_cast<size_t>(length) + 2 > sizeof runFolder || !mkdtemp(runFolder)) {
    runFolder[0] = '\0';
    return false;
  }
  chmod(runFolder, 0700);
  SetRunFolder(runFolder);
  std::strcat(runFolder, "/");
  return true;
}

// The folder that holds the run folders: $TMPDIR itself when only the user can write there; a
// shared $TMPDIR (sticky, such as /tmp) gets the user's private folder inside it, and so does
// /tmp when $TMPDIR is unset or cannot be trusted, so that nothing the program writes there
// can land on a link someone else planted. Empty when there is none.
bool FindTemporaryBase(char* base, size_t capacity) {
  const char* tmpdir = std::getenv("TMPDIR");
  const char* shared = "/tmp";
  struct stat st;
  if (tmpdir && tmpdir[0] && stat(tmpdir, &st) == 0) {
    if (OnlyUserWrites(st)) {
      const size_t length = std::strlen(tmpdir);
      const char* separator = tmpdir[length - 1] == '/' ? "" : "/";
      const int n = std::snprintf(base, capacity, "%s%s", tmpdir, separator);
      return n > 0 && static_cast<size_t>(n) < capacity;
    }
    if (HoldsPrivateFolders(st)) shared = tmpdir;
  }
  return PreparePrivateFolder(shared, base, capacity) > 0;
}

}  // namespace

// A folder made for this run alone (mkdtemp), so that two runs never share a file and no
// installed file is ever one of its own; made at the first call and removed with its contents
// when the process ends (RemoveRunFolder, and the interrupt handler).
uint32_t GetTempPathA(uint32_t size, char* buffer) {
  if (runFolder[0] == '\0') {
    char base[PATH_MAX];
    if (!FindTemporaryBase(base, sizeof base) || !MakeRunFolder(base)) {
      if (size > 0) buffer[0] = '\0';
      return 0;
    }
  }
  return CopyOut(runFolder, std::strlen(runFolder), size, buffer);
}

void ForgetRunFolder() { runFolder[0] = '\0'; }

uint32_t GetCurrentDirectoryA(uint32_t size, char* buffer) {
  char* current = getcwd(nullptr, 0);
  if (!current) {
    SetLastErrorFromErrno();
    if (size > 0) buffer[0] = '\0';
    return 0;
  }
  const uint32_t result = CopyOut(current, std::strlen(current), size, buffer);
  std::free(current);
  return result;
}

bool SetCurrentDirectoryA(const char* path) {
  if (chdir(path) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  // A relative path now names another place than the kept folder's.
  ForgetCreationPlaces();
  return true;
}

}  // namespace sfx
