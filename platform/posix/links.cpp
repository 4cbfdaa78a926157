// Symbolic links and name encodings on POSIX.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/confined_writes.h"
#include "platform/posix/posix_internal.h"

namespace sfx {

bool CreateSymbolicLinkA(const char* path, const char* target, uint32_t /*flags*/) {
  CreationPlace place;
  if (!FindCreationPlace(path, &place)) {
    SetLastErrorFromErrno();
    return false;
  }
  // symlinkat never follows the leaf, so a link that appears there between the steps below is
  // replaced or refused, never written through.
  int result = symlinkat(target, place.folder, place.leaf);
  if (result != 0 && errno == EEXIST) {
    struct stat st;
    if (fstatat(place.folder, place.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
        unlinkat(place.folder, place.leaf, 0) == 0) {
      result = symlinkat(target, place.folder, place.leaf);
    } else {
      errno = EEXIST;
    }
  }
  const int error = errno;
  ReleaseCreationPlace(place);
  errno = error;
  if (result != 0) SetLastErrorFromErrno();
  return result == 0;
}

bool CompareStringOrdinal(const char* first, const char* second) { return std::strcmp(first, second) == 0; }

uint32_t NativeToUtf8(const char* text, char* buffer, uint32_t size) {
  const size_t length = std::strlen(text);
  if (length >= size) {
    if (size > 0) buffer[0] = '\0';
    return static_cast<uint32_t>(length + 1);
  }
  std::memcpy(buffer, text, length + 1);
  return static_cast<uint32_t>(length);
}

}  // namespace sfx
