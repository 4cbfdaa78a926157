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
uint32_t confiningKey = 0;  // CreationPlace::keptFolderKey of confiningDescriptor

// The folders the last walk went through (confined_writes.h), kept open: walking to one of
// them again would cost two system calls per level. keptPath is the last walk's path up to its
// leaf, exactly as spelled; each kept folder is the one reached by its first `end` bytes. They
// are in order of depth, all of the first levels and, past KeptLevels - 1 of them, only the
// deepest, so that a chain of folders made parents first, however deep, walks on one step at a
// time without holding a descriptor per level.
constexpr int KeptLevels = 16;
struct KeptFolder {
  int folder;
  size_t end;
  uint32_t key;  // CreationPlace::keptFolderKey while it is kept
};
KeptFolder kept[KeptLevels];
int keptCount = 0;
char* keptPath = nullptr;  // owned
size_t keptPathLength = 0;
uint32_t lastKey = 0;

// The deepest folders of the walks before the last, newest first, each with its spelling (owned):
// the install pass renames files into one folder while the files in progress of the entries
// after it are created in the next, and each switch would otherwise walk again.
constexpr int LeavesKept = 4;
struct LeafFolder {
  int folder;
  char* path;
  size_t length;
  uint32_t key;
};
LeafFolder leaves[LeavesKept];
int leafCount = 0;

void CloseLeaf(LeafFolder& leaf) {
  close(leaf.folder);
  std::free(leaf.path);
}

// Keeps the deepest folder of the last walk among the leaves, if it can, instead of closing it.
void KeepDeepestAsLeaf() {
  const KeptFolder& deepest = kept[keptCount - 1];
  char* path = static_cast<char*>(std::malloc(deepest.end + 1));
  if (!path) {
    close(deepest.folder);
    return;
  }
  std::memcpy(path, keptPath, deepest.end);
  path[deepest.end] = '\0';
  if (leafCount == LeavesKept) CloseLeaf(leaves[--leafCount]);
  std::memmove(leaves + 1, leaves, sizeof(LeafFolder) * static_cast<size_t>(leafCount));
  leaves[0] = LeafFolder{deepest.folder, path, deepest.end, deepest.key};
  ++leafCount;
}

void CloseKeptFrom(int first) {
  if (first < keptCount) {
    KeepDeepestAsLeaf();
    --keptCount;
  }
  for (int i = first; i < keptCount; ++i) close(kept[i].folder);
  keptCount = first < keptCount ? first : keptCount;
}

void ForgetLeaves() {
  for (int i = 0; i < leafCount; ++i) CloseLeaf(leaves[i]);
  leafCount = 0;
}

// The kept leaf spelled as path[0, length), or null.
const LeafFolder* LeafSpelled(const char* path, size_t length) {
  for (int i = 0; i < leafCount; ++i) {
    if (leaves[i].length == length && std::memcmp(leaves[i].path, path, length) == 0) return &leaves[i];
  }
  return nullptr;
}

// Keeps `folder`, reached by path[0, end), as the deepest kept folder: a folder that is neither
// among the first levels nor the deepest is closed.
void KeepFolder(int folder, size_t end) {
  if (keptCount == KeptLevels) {
    close(kept[KeptLevels - 1].folder);
    --keptCount;
  }
  kept[keptCount++] = KeptFolder{folder, end, ++lastKey};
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
  for (int i = 0; i < keptCount; ++i) close(kept[i].folder);
  keptCount = 0;
  ForgetLeaves();
  std::free(keptPath);
  keptPath = nullptr;
  keptPathLength = 0;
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
  // The deepest kept folder that `path` goes on below, spelled as it was.
  int from = keptCount - 1;
  while (from >= 0 && !(std::strncmp(path, keptPath, kept[from].end) == 0 && path[kept[from].end] == '/')) --from;
  // A path directly in a kept folder or leaf needs no walk, unless its last component is none
  // to create.
  const char* leaf = std::strrchr(path, '/');
  if (leaf && leaf[1] != '\0' && std::strcmp(leaf + 1, "..") != 0) {
    const size_t parentLength = static_cast<size_t>(leaf - path);
    if (from >= 0 && parentLength == kept[from].end) {
      *place = CreationPlace{kept[from].folder, leaf + 1, true, kept[from].key};
      return true;
    }
    if (const LeafFolder* known = LeafSpelled(path, parentLength)) {
      *place = CreationPlace{known->folder, leaf + 1, true, known->key};
      return true;
    }
  }
  int folder;
  if (from >= 0) {
    folder = kept[from].folder;
    rest = path + kept[from].end + 1;
  } else {
    folder = ConfiningFolderDescriptor();
    if (folder < 0) return false;
  }
  // Folders opened below `from` are kept once the walk reaches its leaf; a failed walk closes them.
  int opened = 0;
  int openedFolders[KeptLevels];
  size_t openedEnds[KeptLevels];
  auto closeOpened = [&]() {
    for (int i = 0; i < opened; ++i) close(openedFolders[i]);
  };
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
      closeOpened();
      errno = dotDot ? EACCES : ENAMETOOLONG;
      return false;
    }
    if (last) {
      *place = CreationPlace{folder, rest, true, 0};
      if (opened == 0) {
        place->keptFolderKey = from >= 0 ? kept[from].key : confiningKey;
        return true;
      }
      size_t parentLength = static_cast<size_t>(rest - path);
      while (parentLength > 0 && path[parentLength - 1] == '/') --parentLength;
      char* spelled = static_cast<char*>(std::malloc(parentLength + 1));
      if (!spelled) {
        // Nothing is kept: the place's folder is handed over alone, for ReleaseCreationPlace.
        for (int i = 0; i + 1 < opened; ++i) close(openedFolders[i]);
        return true;
      }
      std::memcpy(spelled, path, parentLength);
      spelled[parentLength] = '\0';
      // The levels down to `from` are spelled alike in both paths.
      CloseKeptFrom(from + 1);
      std::free(keptPath);
      keptPath = spelled;
      keptPathLength = parentLength;
      for (int i = 0; i < opened; ++i) KeepFolder(openedFolders[i], openedEnds[i]);
      place->keptFolderKey = kept[keptCount - 1].key;
      return true;
    }
    std::memcpy(name, rest, length);
    name[length] = '\0';
    const int inner = OpenFolderBelow(folder, name);
    if (inner < 0) {
      const int error = errno;
      closeOpened();
      errno = error;
      return false;
    }
    // Past the room for levels, only the deepest folder opened stays open.
    if (opened == KeptLevels) {
      close(openedFolders[--opened]);
    }
    openedFolders[opened] = inner;
    openedEnds[opened] = static_cast<size_t>(end - path);
    ++opened;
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
  if (confiningDescriptor >= 0) confiningKey = ++lastKey;
  return confiningDescriptor;
}

void ReleaseCreationPlace(const CreationPlace& place) {
  // Only a place whose folders could not be kept owns its folder.
  if (place.folder == AT_FDCWD || place.folder == confiningDescriptor) return;
  for (int i = 0; i < keptCount; ++i) {
    if (kept[i].folder == place.folder) return;
  }
  for (int i = 0; i < leafCount; ++i) {
    if (leaves[i].folder == place.folder) return;
  }
  close(place.folder);
}

}  // namespace sfx
