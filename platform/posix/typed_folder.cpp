#include "platform/posix/typed_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace sfx {

namespace {

// The folder TakeTypedFolder returned and its absolute form, each with its NUL.
constexpr size_t KeptSize = 4096;
char keptFolder[KeptSize];
char keptAbsolute[KeptSize];
char shownNow[KeptSize];

const char* HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* account = getpwuid(getuid());
  return account && account->pw_dir ? account->pw_dir : "";
}

// Makes `path` absolute from the current folder into `out`; the path itself when the current
// folder cannot be read or the result does not fit.
void AbsoluteFromHere(const char* path, char* out, size_t size) {
  char* current = getcwd(nullptr, 0);
  const bool made = current && AbsoluteFolder(path, current, out, size);
  std::free(current);
  if (!made) {
    std::snprintf(out, size, "%s", path);
  }
}

}  // namespace

bool ExpandHome(const char* typed, const char* home, char* out, size_t size) {
  if (typed[0] != '~' || (typed[1] != '\0' && typed[1] != '/')) {
    const size_t length = std::strlen(typed);
    if (length >= size) return false;
    std::memmove(out, typed, length + 1);
    return true;
  }
  size_t homeLength = std::strlen(home);
  if (homeLength == 0) return false;
  const char* rest = typed + 1;
  // "/" and "~/x" give "/x", not "//x".
  if (home[homeLength - 1] == '/' && rest[0] == '/') --homeLength;
  const size_t restLength = std::strlen(rest);
  if (homeLength + restLength >= size) return false;
  std::memmove(out + homeLength, rest, restLength + 1);
  std::memcpy(out, home, homeLength);
  return true;
}

bool AbsoluteFolder(const char* path, const char* current, char* out, size_t size) {
  const size_t room = std::strlen(current) + std::strlen(path) + 3;
  char* joined = static_cast<char*>(std::malloc(2 * room));
  if (!joined) std::abort();
  char* built = joined + room;
  joined[0] = '\0';
  if (path[0] != '/') {
    std::strcpy(joined, current);
    std::strcat(joined, "/");
  }
  std::strcat(joined, path);
  // Components are copied one by one, each after a '/'; empty and "." ones are left out.
  size_t used = 0;
  for (const char* part = joined; *part;) {
    while (*part == '/') ++part;
    const char* end = part;
    while (*end && *end != '/') ++end;
    const size_t length = static_cast<size_t>(end - part);
    if (length > 0 && !(length == 1 && part[0] == '.')) {
      built[used++] = '/';
      std::memcpy(built + used, part, length);
      used += length;
    }
    part = end;
  }
  if (used == 0) built[used++] = '/';
  built[used] = '\0';
  const bool fits = used < size;
  if (fits) std::memcpy(out, built, used + 1);
  std::free(joined);
  return fits;
}

bool TakeTypedFolder(char* path, uint32_t size) {
  // The account database is read only for a path that needs it.
  if (!ExpandHome(path, path[0] == '~' ? HomeFolder() : "", path, size)) return false;
  std::snprintf(keptFolder, KeptSize, "%s", path);
  AbsoluteFromHere(path, keptAbsolute, KeptSize);
  return true;
}

const char* AbsoluteInstallFolder(const char* installFolder) {
  if (keptFolder[0] != '\0' && std::strcmp(installFolder, keptFolder) == 0) return keptAbsolute;
  AbsoluteFromHere(installFolder, shownNow, KeptSize);
  return shownNow;
}

}  // namespace sfx
