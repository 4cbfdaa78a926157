// Files on POSIX: a FileHandle is a file descriptor.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/confined_writes.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/posix_internal.h"

namespace sfx {

namespace {

// Each thread's own, as GetLastError promises: worker threads write their files at once.
thread_local uint32_t lastError = 0;

// renameat2's flag for a rename that never replaces (its value in the kernel's interface; not
// every C library names it).
constexpr unsigned RenameNoReplace = 1;

// Whether `a` and `b` name entries of one folder, spelled alike up to their last '/'.
bool SameFolderSpelling(const char* a, const char* b) {
  const char* aLeaf = std::strrchr(a, '/');
  const char* bLeaf = std::strrchr(b, '/');
  if (!aLeaf || !bLeaf) return !aLeaf && !bLeaf;
  return aLeaf - a == bLeaf - b && std::strncmp(a, b, static_cast<size_t>(aLeaf - a)) == 0;
}

int Descriptor(FileHandle file) { return static_cast<int>(static_cast<intptr_t>(file)); }

// One descriptor whose position this layer keeps itself, so that moving it costs no system
// call: the archive, which is read header by header with a move before nearly every read. It is
// the descriptor of the last successful SetFilePointer; its reads use pread at trackedPosition,
// and the system's own position of it is stale until a write or a move of another descriptor
// hands it back (SyncTrackedPosition). Only the program's first thread reads the archive this
// way; worker threads read the descriptor (WriteFile of their own files), never write it.
std::atomic<int> trackedDescriptor{-1};
int64_t trackedPosition = 0;

// Reads of the tracked descriptor shorter than WindowedReadLimit are served from windows of its
// bytes, each [start, start + fill), read ahead with one pread: the walk reads each header, name,
// extra field and descriptor, and the data of small entries, with small reads at nearby
// positions, and in a virtual machine every system call is dear. Two windows, a miss refilling
// the one used less recently: with entries decoded ahead (parallel_extract.h) a second reader
// reads headers a few entries ahead of the walk, and one window would move back and forth
// between the two. Longer reads (entry data in 32 KiB chunks) go to the file directly. The
// tracked file must not change while it is read this way; it is the installer's own image. The
// windows are emptied whenever the descriptor stops being tracked (a write, a move of another
// descriptor, CloseHandle), so they never outlive the file they were read from.
// Workers reading the archive keep windows of their own (ReadFileAtThrough).
constexpr uint32_t WindowedReadLimit = 8192;
constexpr uint32_t ReadWindowSize = 32768;
FileWindow readWindows[2] = {};  // ReadWindowSize bytes each, allocated at the first short read
int lastWindow = 0;  // the window that served the last read

void StopTracking() {
  trackedDescriptor = -1;
  for (FileWindow& window : readWindows) window.Fill = 0;
}

bool SyncTrackedPosition() {
  if (trackedDescriptor < 0) return true;
  const int fd = trackedDescriptor;
  StopTracking();
  return lseek(fd, static_cast<off_t>(trackedPosition), SEEK_SET) >= 0;
}

// Reads `count` bytes at `position` of `fd` into `into`, as many as the file has; *done tells
// how many arrived. False on an error.
bool ReadAt(int fd, char* into, uint32_t count, int64_t position, uint32_t* done) {
  *done = 0;
  while (*done < count) {
    const ssize_t n = pread(fd, into + *done, count - *done, static_cast<off_t>(position + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool Holds(const FileWindow& window, int64_t position, uint32_t count) {
  return position >= window.Start && position + count <= window.Start + static_cast<int64_t>(window.Fill);
}

// A read of `count` bytes at `position` from `window`, refilled from there first unless it holds
// them.
bool ReadFromWindow(int fd, FileWindow& window, char* into, uint32_t count, int64_t position, uint32_t* done) {
  bool ok = true;
  if (!Holds(window, position, count)) {
    window.Start = position;
    window.Fill = 0;
    ok = ReadAt(fd, reinterpret_cast<char*>(window.Bytes), ReadWindowSize, position, &window.Fill);
  }
  const int64_t offset = position - window.Start;
  const int64_t held = static_cast<int64_t>(window.Fill) - offset;
  *done = held <= 0 ? 0 : held < count ? static_cast<uint32_t>(held) : count;
  std::memcpy(into, window.Bytes + offset, *done);
  return ok;
}

// A read of fewer than WindowedReadLimit bytes at trackedPosition, through the window that holds
// them, else the one used less recently.
bool ReadThroughWindow(int fd, char* into, uint32_t count, uint32_t* done) {
  int used = lastWindow;
  if (!Holds(readWindows[used], trackedPosition, count)) used = 1 - used;
  lastWindow = used;
  return ReadFromWindow(fd, readWindows[used], into, count, trackedPosition, done);
}

// The umask, read once: it can only be read by setting it, and nothing in this process sets it.
bool umaskKnown = false;
mode_t processUmask = 0;

}  // namespace

mode_t ProcessUmask() {
  if (!umaskKnown) {
    processUmask = umask(0);
    umask(processUmask);
    umaskKnown = true;
  }
  return processUmask;
}

void SetLastErrorFromErrno() { lastError = static_cast<uint32_t>(errno ? errno : EIO); }

uint32_t GetLastError() { return lastError; }

FileHandle CreateFileA(const char* path, uint32_t access, uint32_t /*shareMode*/, void* /*security*/,
                       uint32_t disposition, uint32_t /*attributes*/, FileHandle /*templateFile*/) {
  int flags = O_CLOEXEC;
  if ((access & GenericWrite) && (access & GenericRead)) {
    flags |= O_RDWR;
  } else if (access & GenericWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  CreationPlace place = {AT_FDCWD, path, false, 0};
  mode_t mode = 0666;
  if (disposition == CreateAlways || disposition == CreateNew) {
    flags |= disposition == CreateNew ? O_CREAT | O_EXCL | O_NOFOLLOW : O_CREAT | O_TRUNC;
    if (disposition == CreateNew) mode = 0600;
    if (!FindCreationPlace(path, &place)) {
      SetLastErrorFromErrno();
      return InvalidHandleValue;
    }
    if (place.confined) flags |= O_NOFOLLOW;
  }
  int fd;
  {
    // A new file is on record as the one in progress from the moment it exists.
    InterruptsBlocked blocked;
    do {
      fd = openat(place.folder, place.leaf, flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && disposition == CreateNew) HoldFileInProgress(place.folder, place.leaf, place.keptFolderKey);
  }
  const int openError = errno;
  ReleaseCreationPlace(place);
  errno = openError;
  if (fd < 0) {
    SetLastErrorFromErrno();
    return InvalidHandleValue;
  }
  // A folder is no file: Windows refuses to open one this way, and so do we. The system
  // already refuses to open one for writing (EISDIR).
  struct stat st;
  if ((flags & O_ACCMODE) == O_RDONLY && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    errno = EISDIR;
    SetLastErrorFromErrno();
    close(fd);
    return InvalidHandleValue;
  }
  return FileHandle(fd);
}

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* countRead, void* /*overlapped*/) {
  uint32_t done = 0;
  bool ok = true;
  const int fd = Descriptor(file);
  char* const into = static_cast<char*>(buffer);
  if (fd == trackedDescriptor) {
    if (count < WindowedReadLimit && !readWindows[0].Bytes) {
      uint8_t* bytes = static_cast<uint8_t*>(std::malloc(2 * ReadWindowSize));
      readWindows[0].Bytes = bytes;
      readWindows[1].Bytes = bytes ? bytes + ReadWindowSize : nullptr;
    }
    ok = count < WindowedReadLimit && readWindows[0].Bytes ? ReadThroughWindow(fd, into, count, &done)
                                              : ReadAt(fd, into, count, trackedPosition, &done);
    trackedPosition += done;
    if (countRead) *countRead = done;
    return ok;
  }
  while (done < count) {
    const ssize_t n = read(fd, into + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      ok = false;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (countRead) *countRead = done;
  return ok;
}

bool ReadFileAt(FileHandle file, void* buffer, uint32_t count, int64_t position, uint32_t* countRead) {
  uint32_t done = 0;
  const bool ok = ReadAt(Descriptor(file), static_cast<char*>(buffer), count, position, &done);
  if (countRead) *countRead = done;
  return ok;
}

bool ReadFileAtThrough(FileHandle file, FileWindow& window, void* buffer, uint32_t count, int64_t position,
                       uint32_t* countRead) {
  if (count < WindowedReadLimit && !window.Bytes) window.Bytes = static_cast<uint8_t*>(std::malloc(ReadWindowSize));
  if (count >= WindowedReadLimit || !window.Bytes) return ReadFileAt(file, buffer, count, position, countRead);
  uint32_t done = 0;
  const bool ok = ReadFromWindow(Descriptor(file), window, static_cast<char*>(buffer), count, position, &done);
  if (countRead) *countRead = done;
  return ok;
}

void ReleaseFileWindow(FileWindow& window) {
  std::free(window.Bytes);
  window = {};
}

bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* countWritten,
               void* /*overlapped*/) {
  if (Descriptor(file) == trackedDescriptor) SyncTrackedPosition();
  uint32_t done = 0;
  bool ok = true;
  while (done < count) {
    ssize_t n = PosixWrite(Descriptor(file), static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      ok = false;
      break;
    }
    if (n == 0) {
      errno = ENOSPC;
      SetLastErrorFromErrno();
      ok = false;
      break;
    }
    done += static_cast<uint32_t>(n);
  }
  if (countWritten) *countWritten = done;
  return ok;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* distanceHigh, uint32_t method) {
  int64_t target = distance;
  if (distanceHigh) target = (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance);
  if (method != FileBegin || target < 0) {
    errno = EINVAL;
    SetLastErrorFromErrno();
    return InvalidSetFilePointer;
  }
  const int fd = Descriptor(file);
  if (fd == trackedDescriptor) {
    trackedPosition = target;
    if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(target) >> 32);
    return static_cast<uint32_t>(target);
  }
  SyncTrackedPosition();
  // The first move of a descriptor is the system's, which also tells whether it can be moved.
  off_t position = lseek(fd, static_cast<off_t>(target), SEEK_SET);
  if (position < 0) {
    SetLastErrorFromErrno();
    return InvalidSetFilePointer;
  }
  trackedDescriptor = fd;
  trackedPosition = position;
  if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
  return static_cast<uint32_t>(position);
}

uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh) {
  struct stat st;
  if (fstat(Descriptor(file), &st) != 0) {
    SetLastErrorFromErrno();
    if (sizeHigh) *sizeHigh = 0xFFFFFFFFu;
    return 0xFFFFFFFFu;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (sizeHigh) *sizeHigh = static_cast<uint32_t>(size >> 32);
  return static_cast<uint32_t>(size);
}

bool CloseHandle(FileHandle file) {
  if (Descriptor(file) == trackedDescriptor) StopTracking();
  if (PosixClose(Descriptor(file)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool SetFileAttributesFromEntry(FileHandle file, const EntryAttributes& attributes) {
  bool ok = true;
  // A file made with CreateNew is private until here: without a recorded mode it gets what
  // creating it with CreateAlways would have given.
  const mode_t mode = attributes.HasMode ? attributes.Mode & 0777 : 0666;
  if (fchmod(Descriptor(file), mode & ~ProcessUmask()) != 0) ok = false;
  time_t modified;
  if (attributes.HasUnixTime) {
    modified = static_cast<time_t>(attributes.UnixTime);
  } else {
    std::tm local{};
    local.tm_year = (attributes.DosDate >> 9) + 80;
    local.tm_mon = ((attributes.DosDate >> 5) & 0xF) - 1;
    local.tm_mday = attributes.DosDate & 0x1F;
    local.tm_hour = attributes.DosTime >> 11;
    local.tm_min = (attributes.DosTime >> 5) & 0x3F;
    local.tm_sec = (attributes.DosTime & 0x1F) * 2;
    local.tm_isdst = -1;
    modified = mktime(&local);
    if (modified == static_cast<time_t>(-1)) {
      errno = EINVAL;
      SetLastErrorFromErrno();
      return false;
    }
  }
  const struct timespec times[2] = {{modified, 0}, {modified, 0}};
  if (futimens(Descriptor(file), times) != 0) ok = false;
  if (!ok) SetLastErrorFromErrno();
  return ok;
}

bool DeleteFileA(const char* path) {
  CreationPlace place;
  if (!FindCreationPlace(path, &place)) {
    SetLastErrorFromErrno();
    return false;
  }
  const bool removed = unlinkat(place.folder, place.leaf, 0) == 0;
  const int error = errno;
  if (removed) ReleaseFileInProgress(place.leaf);
  ReleaseCreationPlace(place);
  if (!removed) {
    errno = error;
    SetLastErrorFromErrno();
  }
  return removed;
}

bool MoveFileExA(const char* existing, const char* newName, uint32_t flags) {
  CreationPlace from;
  if (!FindCreationPlace(existing, &from)) {
    SetLastErrorFromErrno();
    return false;
  }
  // Both names in one folder spelled alike (a file in progress and its final name): the new
  // name's place is the same folder, with no second walk. Otherwise the second walk may replace
  // the folder kept from the first: hold a descriptor of our own.
  const char* separator = std::strrchr(existing, '/');
  const size_t leafAt = static_cast<size_t>(from.leaf - existing);
  const bool oneFolder = SameFolderSpelling(existing, newName) &&
                         (from.leaf == existing || (separator && from.leaf == separator + 1)) &&
                         newName[leafAt] != '\0' && std::strcmp(newName + leafAt, "..") != 0;
  CreationPlace to{};
  bool found = true;
  int fromFolder = from.folder;
  if (oneFolder) {
    to = CreationPlace{from.folder, newName + leafAt, from.confined, from.keptFolderKey};
  } else {
    if (from.folder != AT_FDCWD) fromFolder = fcntl(from.folder, F_DUPFD_CLOEXEC, 0);
    ReleaseCreationPlace(from);
    found = fromFolder != -1 && FindCreationPlace(newName, &to);
  }
  bool moved = false;
  int error = fromFolder == -1 ? EBADF : errno;
  if (found) {
    // Only a file renamed into the install folder counts as installed, not the licence copy.
    BeginRenaming(from.leaf, to.confined);
    if (flags & MovefileReplaceExisting) {
      moved = renameat(fromFolder, from.leaf, to.folder, to.leaf) == 0;
    } else {
      moved = syscall(SYS_renameat2, fromFolder, from.leaf, to.folder, to.leaf, RenameNoReplace) == 0;
    }
    error = errno;
    if (moved) {
      if (to.confined) NoteFileInstalled();
      ReleaseFileInProgress(from.leaf);
    } else {
      EndRenaming(from.leaf);
    }
    if (!oneFolder) ReleaseCreationPlace(to);
  }
  if (oneFolder) {
    ReleaseCreationPlace(from);
  } else if (fromFolder >= 0) {
    close(fromFolder);
  }
  if (!moved) {
    errno = error;
    SetLastErrorFromErrno();
  }
  return moved;
}

}  // namespace sfx
