#include "platform/posix/confined_writes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/interrupts.h"

namespace sfx {

namespace {

char* confiningFolder = nullptr;  // owned; null when writes are not confined
size_t confiningLength = 0;       // without trailing '/' (except for "/" itself)
// The confining folder as first reached, kept from then on: a later rename or swap of its path
// changes nothing for the rest of the run. -1 until a path below it is first needed (the
// install pass makes the folder itself when its first entry needs it).
int confiningDescriptor = -1;

// The folder the last walk ended in (confined_writes.h): walking to it again would cost two
// system calls per level. cachedParent is the part of the path before the leaf, exactly as
// spelled; cachedFolder is -1 when nothing is kept.
int cachedFolder = -1;
char* cachedParent = nullptr;  // owned
size_t cachedLength = 0;
uint32_t cachedKey = 0;  // CreationPlace::keptFolderKey of cachedFolder; 0 when none is kept
uint32_t lastKey = 0;

void KeepCachedFolder(int folder, const char* path, size_t parentLength) {
  char* parent = static_cast<char*>(std::malloc(parentLength + 1));
  if (!parent) return;
  ForgetCreationPlaces();
  std::memcpy(parent, path, parentLength);
  parent[parentLength] = '\0';
  cachedFolder = folder;
  cachedParent = parent;
  cachedLength = parentLength;
  cachedKey = ++lastKey;
}

// The part of `path` below the confining folder, or null when it is not below it.
const char* BelowConfiningFolder(const char* path) {
  if (!confiningFolder || std::strncmp(path, confiningFolder, confiningLength) != 0) {
    return nullptr;
  }
  const char* rest = path + confiningLength;
  if (confiningFolder[confiningLength - 1] == '/') return rest;
  return *rest == '/' ? rest + 1 : nullptr;
}

int OpenFolderBelow(int parent, const char* name) {
  int fd;
  do {
    fd = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

void ForgetCreationPlaces() {
  if (cachedFolder >= 0) close(cachedFolder);
  cachedFolder = -1;
  std::free(cachedParent);
  cachedParent = nullptr;
  cachedLength = 0;
  cachedKey = 0;
}

void ConfineWritesBelow(const char* folder) {
  ForgetCreationPlaces();
  std::free(confiningFolder);
  confiningFolder = nullptr;
  confiningLength = 0;
  if (confiningDescriptor >= 0) close(confiningDescriptor);
  confiningDescriptor = -1;
  if (!folder || !*folder) return;
  SetInterruptedFolder(folder);
  size_t length = std::strlen(folder);
  while (length > 1 && folder[length - 1] == '/') --length;
  confiningFolder = static_cast<char*>(std::malloc(length + 1));
  if (!confiningFolder) std::abort();
  std::memcpy(confiningFolder, folder, length);
  confiningFolder[length] = '\0';
  confiningLength = length;
}

bool FindCreationPlace(const char* path, CreationPlace* place) {
  *place = CreationPlace{AT_FDCWD, path, false, 0};
  const char* rest = BelowConfiningFolder(path);
  if (!rest) return true;
  const char* leaf = std::strrchr(path, '/');
  if (leaf && cachedFolder >= 0 && static_cast<size_t>(leaf - path) == cachedLength && leaf[1] != '\0' &&
      std::strncmp(path, cachedParent, cachedLength) == 0 && std::strcmp(leaf + 1, "..") != 0) {
    *place = CreationPlace{cachedFolder, leaf + 1, true, cachedKey};
    return true;
  }
  // A path that goes on below the kept folder, spelled as it was, is walked on from there: folders
  // made one inside the other cost one step each, not a walk from the top each.
  int folder;
  if (cachedFolder >= 0 && std::strncmp(path, cachedParent, cachedLength) == 0 && path[cachedLength] == '/' &&
      path[cachedLength + 1] != '\0') {
    folder = cachedFolder;
    rest = path + cachedLength + 1;
  } else {
    if (ConfiningFolderDescriptor() < 0) return false;
    folder = fcntl(confiningDescriptor, F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return false;
  }
  // Each component but the last is a folder to enter; the last is what the caller creates.
  char name[256];
  for (;;) {
    while (*rest == '/') ++rest;
    const char* end = std::strchr(rest, '/');
    const char* next = end;
    if (end) {
      while (*next == '/') ++next;
    }
    const bool last = !end || *next == '\0';
    const size_t length = end ? static_cast<size_t>(end - rest) : std::strlen(rest);
    const bool dotDot = length == 2 && rest[0] == '.' && rest[1] == '.';
    if (dotDot || length >= sizeof name) {
      if (folder != cachedFolder) close(folder);
      errno = dotDot ? EACCES : ENAMETOOLONG;
      return false;
    }
    if (last) {
      *place = CreationPlace{folder, rest, true, 0};
      size_t parentLength = static_cast<size_t>(rest - path);
      while (parentLength > 0 && path[parentLength - 1] == '/') --parentLength;
      if (parentLength > 0 && folder != cachedFolder) KeepCachedFolder(folder, path, parentLength);
      if (folder == cachedFolder) place->keptFolderKey = cachedKey;
      return true;
    }
    std::memcpy(name, rest, length);
    name[length] = '\0';
    const int inner = OpenFolderBelow(folder, name);
    const int error = errno;
    if (folder != cachedFolder) close(folder);
    if (inner < 0) {
      errno = error;
      return false;
    }
    folder = inner;
    rest = next;
  }
}

const char* PathBelowConfiningFolder(const char* path) { return BelowConfiningFolder(path); }

int ConfiningFolderDescriptor() {
  if (!confiningFolder) {
    errno = ENOENT;
    return -1;
  }
  if (confiningDescriptor >= 0) return confiningDescriptor;
  do {
    confiningDescriptor = open(confiningFolder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (confiningDescriptor < 0 && errno == EINTR);
  return confiningDescriptor;
}

void ReleaseCreationPlace(const CreationPlace& place) {
  if (place.folder != AT_FDCWD && place.folder != cachedFolder) close(place.folder);
}

}  // namespace sfx
