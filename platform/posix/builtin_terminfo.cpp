/*
 * Looks up a terminal description by a linear search of the built-in table, and puts one on disk
 * or takes it away again. Writing and removing build the same two paths from the database folder
 * and the entry's name, so a removal needs just the arguments the write was given.
 */
#include "platform/posix/builtin_terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sfx {

namespace {

// Room for "<database>/<letter>/<name>".
constexpr size_t PathCapacity = 4096;

// snprintf returns the length the whole path needs, so a result of PathCapacity or more means a
// cut path, which is refused.
bool LetterFolder(const char* database, const BuiltInTerminfo& entry, char* path) {
  int length = std::snprintf(path, PathCapacity, "%s/%c", database, entry.name[0]);
  return length > 0 && static_cast<size_t>(length) < PathCapacity;
}

bool EntryFile(const char* database, const BuiltInTerminfo& entry, char* path) {
  int length = std::snprintf(path, PathCapacity, "%s/%c/%s", database, entry.name[0], entry.name);
  return length > 0 && static_cast<size_t>(length) < PathCapacity;
}

// An existing folder counts as made, because entries share them: xterm and xterm-256color both go
// below x.
bool MakeFolder(const char* path) { return mkdir(path, 0700) == 0 || errno == EEXIST; }

}  // namespace

const BuiltInTerminfo* FindBuiltInTerminfo(const char* name) {
  if (!name) return nullptr;
  for (size_t i = 0; i < BuiltInTerminfoCount; ++i) {
    if (std::strcmp(BuiltInTerminfoTable[i].name, name) == 0) return &BuiltInTerminfoTable[i];
  }
  return nullptr;
}

bool WriteBuiltInTerminfo(const char* database, const BuiltInTerminfo& entry) {
  char folder[PathCapacity], file[PathCapacity];
  if (!LetterFolder(database, entry, folder) || !EntryFile(database, entry, file)) return false;
  if (!MakeFolder(database) || !MakeFolder(folder)) return false;
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < entry.size) {
    ssize_t written = write(fd, entry.bytes + done, entry.size - done);
    if (written < 0 && errno == EINTR) continue;
    // Stopping on zero too keeps the loop from spinning without progress.
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  // close comes first in the condition so that it runs even after a short write.
  bool whole = close(fd) == 0 && done == entry.size;
  if (!whole) RemoveBuiltInTerminfo(database, entry);
  return whole;
}

void RemoveBuiltInTerminfo(const char* database, const BuiltInTerminfo& entry) {
  char folder[PathCapacity], file[PathCapacity];
  if (!LetterFolder(database, entry, folder) || !EntryFile(database, entry, file)) return;
  unlink(file);
  // rmdir fails on a folder that still holds something, so folders shared with other entries stay.
  rmdir(folder);
  rmdir(database);
}

}  // namespace sfx
