// Files on POSIX: a FileHandle is a file descriptor.
#include <cerrno>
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
  while (done < count) {
    ssize_t n = read(Descriptor(file), static_cast<char*>(buffer) + done, count - done);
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

bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* countWritten,
               void* /*overlapped*/) {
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
  off_t position = lseek(Descriptor(file), static_cast<off_t>(target), SEEK_SET);
  if (position < 0) {
    SetLastErrorFromErrno();
    return InvalidSetFilePointer;
  }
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
  if (PosixClose(Descriptor(file)) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool DeleteFileA(const char* path) {
  if (unlink(path) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace sfx
