// Symbolic links on POSIX.
#include <cerrno>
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

}  // namespace sfx
