// Files on POSIX: a FileHandle is a file descriptor.
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/confined_writes.h"
#include "platform/posix/posix_internal.h"

namespace sfx {

namespace {

uint32_t lastError = 0;

int Descriptor(FileHandle file) { return static_cast<int>(static_cast<intptr_t>(file)); }

// One descriptor whose position this layer keeps itself, so that moving it costs no system
// call: the archive, which is read header by header with a move before nearly every read. It is
// the descriptor of the last successful SetFilePointer; its reads use pread at trackedPosition,
// and the system's own position of it is stale until a write or a move of another descriptor
// hands it back (SyncTrackedPosition).
int trackedDescriptor = -1;
int64_t trackedPosition = 0;

bool SyncTrackedPosition() {
  if (trackedDescriptor < 0) return true;
  const int fd = trackedDescriptor;
  trackedDescriptor = -1;
  return lseek(fd, static_cast<off_t>(trackedPosition), SEEK_SET) >= 0;
}

// The umask, read once: it can only be read by setting it, and nothing in this process sets it.
bool umaskKnown = false;
mode_t processUmask = 0;

mode_t ProcessUmask() {
  if (!umaskKnown) {
    processUmask = umask(0);
    umask(processUmask);
    umaskKnown = true;
  }
  return processUmask;
}

}  // namespace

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
  CreationPlace place = {AT_FDCWD, path, false};
  if (disposition == CreateAlways) {
    flags |= O_CREAT | O_TRUNC;
    if (!FindCreationPlace(path, &place)) {
      SetLastErrorFromErrno();
      return InvalidHandleValue;
    }
    if (place.confined) flags |= O_NOFOLLOW;
  }
  int fd;
  do {
    fd = openat(place.folder, place.leaf, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  const int openError = errno;
  ReleaseCreationPlace(place);
  errno = openError;
  if (fd < 0) {
    SetLastErrorFromErrno();
    return InvalidHandleValue;
  }
  // A folder is no file: Windows refuses to open one this way, and so do we.
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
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
  const bool tracked = fd == trackedDescriptor;
  while (done < count) {
    char* const into = static_cast<char*>(buffer) + done;
    ssize_t n = tracked ? pread(fd, into, count - done, static_cast<off_t>(trackedPosition + done))
                        : read(fd, into, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      ok = false;
      break;
    }
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (tracked) trackedPosition += done;
  if (countRead) *countRead = done;
  return ok;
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
  if (Descriptor(file) == trackedDescriptor) trackedDescriptor = -1;
  if (PosixClose(Descriptor(file)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool SetFileAttributesFromEntry(FileHandle file, const EntryAttributes& attributes) {
  bool ok = true;
  if (attributes.HasMode) {
    if (fchmod(Descriptor(file), attributes.Mode & 0777 & ~ProcessUmask()) != 0) ok = false;
  }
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
  if (unlink(path) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace sfx
