// The process and its program on POSIX: starting a program, the executable's own path.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/confined_writes.h"
#include "platform/posix/posix_internal.h"

namespace sfx {

namespace {

// WinExec's results: above 31 when the program started; otherwise the Windows error numbers it
// gives for a missing file, a missing folder, a file that is no program, and lack of resources.
constexpr uint32_t Started = 33;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t BadFormat = 11;
constexpr uint32_t OutOfResources = 0;

// The program's one instance. Nothing is behind it; it only has to differ from 0.
constexpr ModuleInstance OwnInstance = ModuleInstance(1);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char* Allocate(size_t size) {
  char* block = static_cast<char*>(std::malloc(size));
  if (!block) std::abort();
  return block;
}

char* CopyOf(const char* text, size_t length) {
  char* copy = Allocate(length + 1);
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

bool IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// The file `name` stands for, as a new block: a name with a folder is itself; a bare name is
// looked for in the current folder, then in each folder of PATH (there only as an executable
// file; an empty element is the current folder). Null when nothing is found. `*local` tells
// whether the file was named with a folder or found in the current folder, that is, whether
// it may be one the installer wrote.
char* ResolveProgram(const char* name, bool* local) {
  *local = true;
  const size_t nameLength = std::strlen(name);
  if (std::strchr(name, '/')) return IsRegularFile(name) ? CopyOf(name, nameLength) : nullptr;
  if (IsRegularFile(name)) {
    char* path = Allocate(nameLength + 3);
    std::memcpy(path, "./", 2);
    std::memcpy(path + 2, name, nameLength + 1);
    return path;
  }
  *local = false;
  const char* search = std::getenv("PATH");
  if (!search) return nullptr;
  for (const char* folder = search;; ++folder) {
    const char* end = std::strchr(folder, ':');
    if (!end) end = folder + std::strlen(folder);
    const size_t folderLength = end == folder ? 1 : static_cast<size_t>(end - folder);
    char* path = Allocate(folderLength + 1 + nameLength + 1);
    std::memcpy(path, end == folder ? "." : folder, folderLength);
    path[folderLength] = '/';
    std::memcpy(path + folderLength + 1, name, nameLength + 1);
    if (IsRegularFile(path) && access(path, X_OK) == 0) return path;
    std::free(path);
    if (*end == '\0') return nullptr;
    folder = end;
  }
}

// The program part of a command line, as Windows takes it: a quoted text up to the closing
// quote, or else the shortest run of words (split at blanks) that names an existing program;
// when none does, the first word. '\' in it is a folder separator here, as in entry names.
struct ProgramName {
  char* name;        // new block
  char* path;        // new block, or null when no program was found
  bool local;        // see ResolveProgram
  const char* rest;  // the command line after the program part
};

char* ProgramCopy(const char* text, size_t length) {
  char* name = CopyOf(text, length);
  for (char* c = name; *c; ++c) {
    if (*c == '\\') *c = '/';
  }
  return name;
}

ProgramName SplitProgram(const char* line) {
  while (IsBlank(*line)) ++line;
  ProgramName program = {nullptr, nullptr, false, line};
  if (*line == '"') {
    const char* close = std::strchr(line + 1, '"');
    const char* end = close ? close : line + std::strlen(line);
    program.name = ProgramCopy(line + 1, static_cast<size_t>(end - line - 1));
    program.path = program.name[0] ? ResolveProgram(program.name, &program.local) : nullptr;
    program.rest = close ? close + 1 : end;
    return program;
  }
  for (const char* end = line;;) {
    while (*end && !IsBlank(*end)) ++end;
    char* name = ProgramCopy(line, static_cast<size_t>(end - line));
    char* path = name[0] ? ResolveProgram(name, &program.local) : nullptr;
    if (path || !program.name) {
      std::free(program.name);
      program.name = name;
      program.path = path;
      program.rest = end;
    } else {
      std::free(name);
    }
    if (path || *end == '\0') return program;
    while (IsBlank(*end)) ++end;
  }
}

// Splits the arguments after the program as Windows programs do: blanks separate; double
// quotes group and are dropped; 2n backslashes before a quote give n backslashes and the quote
// groups, 2n+1 give n backslashes and a literal quote; other backslashes are literal.
// `argv` has room for one pointer per byte of `rest` plus 2; `storage` for twice its bytes
// plus 1. The list ends with a null pointer.
void SplitArguments(const char* rest, char** argv, int first, char* storage) {
  int count = first;
  char* out = storage;
  const char* p = rest;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (*p == '\0') break;
    argv[count++] = out;
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
      if (*p == '\\') {
        size_t backslashes = 0;
        while (*p == '\\') {
          ++backslashes;
          ++p;
        }
        if (*p == '"') {
          for (size_t i = 0; i < backslashes / 2; ++i) *out++ = '\\';
          if (backslashes % 2) *out++ = *p++;
        } else {
          for (size_t i = 0; i < backslashes; ++i) *out++ = '\\';
        }
      } else if (*p == '"') {
        quoted = !quoted;
        ++p;
      } else {
        *out++ = *p++;
      }
    }
    *out++ = '\0';
  }
  argv[count] = nullptr;
}

uint32_t ResultForErrno(int error) {
  switch (error) {
    case ENOENT: return FileNotFound;
    case ENOTDIR: return PathNotFound;
    case ENOEXEC: return BadFormat;
    case ENOMEM: case EAGAIN: return OutOfResources;
    default: return FileNotFound;
  }
}

// Writes all of `error` to `fd`; only async-signal-safe calls, for use after fork.
void ReportError(int fd, int error) {
  const char* bytes = reinterpret_cast<const char*>(&error);
  size_t left = sizeof error;
  while (left > 0) {
    const ssize_t n = write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

// Starts `path` with `argv` in a grandchild, so that no zombie is left for this process to
// reap: the child forks the grandchild and ends at once; init adopts the grandchild. A pipe
// closed on exec tells whether the exec happened (end of file) or failed (the errno arrives).
int SpawnDetached(const SpawnTarget& target, char* const* argv) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    close(report[0]);
    const pid_t grandchild = fork();
    if (grandchild < 0) {
      ReportError(report[1], errno);
      _exit(1);
    }
    if (grandchild == 0) {
      // The started program begins with the default signal state, not the installer's.
      struct sigaction fallback;
      std::memset(&fallback, 0, sizeof fallback);
      fallback.sa_handler = SIG_DFL;
      sigaction(SIGCHLD, &fallback, nullptr);
      sigaction(SIGPIPE, &fallback, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (target.program >= 0) {
        if (fchdir(target.folder) == 0) fexecve(target.program, argv, environ);
      } else {
        execv(target.path, argv);
      }
      ReportError(report[1], errno);
      _exit(127);
    }
    _exit(0);
  }
  close(report[1]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  do {
    n = read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

ModuleInstance ProgramInstance() { return OwnInstance; }

namespace {

// argv[0] made absolute while the current folder is still the one it was typed in; null when
// it could not be (then only /proc tells the program's path).
char* programArgument = nullptr;

// The program's own path from argv[0]: as given when it holds a '/', else the first executable
// of that name on PATH. Null when neither finds a file.
char* ProgramPathFromArgument() {
  if (!programArgument) return nullptr;
  bool local = false;
  return ResolveProgram(programArgument, &local);
}

}  // namespace

void RememberProgramArgument(const char* argumentZero) {
  std::free(programArgument);
  programArgument = nullptr;
  if (!argumentZero || !*argumentZero) return;
  const size_t length = std::strlen(argumentZero);
  if (argumentZero[0] == '/' || !std::strchr(argumentZero, '/')) {
    programArgument = CopyOf(argumentZero, length);
    return;
  }
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) return;
  const size_t folderLength = std::strlen(folder);
  programArgument = Allocate(folderLength + 1 + length + 1);
  std::memcpy(programArgument, folder, folderLength);
  programArgument[folderLength] = '/';
  std::memcpy(programArgument + folderLength + 1, argumentZero, length + 1);
}

uint32_t GetModuleFileNameA(ModuleInstance module, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  if (module != ModuleInstance(0) && module != OwnInstance) {
    errno = EINVAL;
    SetLastErrorFromErrno();
    return 0;
  }
  char own[PATH_MAX];
  char* fromArgument = nullptr;
  const char* path = ModuleFileNameOverride();
  if (!path) {
    const ssize_t n = readlink("/proc/self/exe", own, sizeof own - 1);
    if (n >= 0) {
      own[n] = '\0';
      path = own;
    } else if ((fromArgument = ProgramPathFromArgument()) != nullptr) {
      path = fromArgument;
    } else {
      SetLastErrorFromErrno();
      return 0;
    }
  }
  size_t length = std::strlen(path);
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, path, length);
  buffer[length] = '\0';
  std::free(fromArgument);
  return static_cast<uint32_t>(length);
}

bool IsPrivateToUser(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  const bool ownedByUserOrRoot = st.st_uid == geteuid() || st.st_uid == 0;
  return ownedByUserOrRoot && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

uint32_t WinExec(const char* commandLine, uint32_t /*show*/) {
  ProgramName program = SplitProgram(commandLine);
  int error = ENOENT;
  if (program.path) {
    const size_t restLength = std::strlen(program.rest);
    char** argv = reinterpret_cast<char**>(Allocate((restLength + 2) * sizeof(char*)));
    char* storage = Allocate(2 * restLength + 1);
    argv[0] = program.name;
    SplitArguments(program.rest, argv, 1, storage);
    error = PosixSpawn(SpawnTarget{program.path, -1, -1}, argv);
    std::free(storage);
    std::free(argv);
  }
  std::free(program.name);
  std::free(program.path);
  if (error == 0) return Started;
  errno = error;
  SetLastErrorFromErrno();
  return ResultForErrno(error);
}

namespace {

// Nobody but the user (or root) can change what `st` describes or put another file in its place.
bool OwnedAndGuarded(const struct stat& st) {
  return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The program part of a command line as the install pass reads it: a quoted text up to its
// closing quote, or else the first word. Returns what follows it.
const char* AfterProgramPart(const char* line) {
  while (IsBlank(*line)) ++line;
  if (*line == '"') {
    const char* close = std::strchr(line + 1, '"');
    return close ? close + 1 : line + std::strlen(line);
  }
  while (*line && !IsBlank(*line)) ++line;
  return line;
}

// Opens `below` (a relative path, '/' separated) from `folder`, checking every folder on the way
// and the file itself with fstat. Returns the file's descriptor (not closed on exec: a script
// is read by its interpreter through it), or -1 with *result saying why.
int OpenGuardedProgram(int folder, const char* below, StartResult* result) {
  *result = StartResult::Failed;
  int current = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  char name[NAME_MAX + 1];
  while (current >= 0) {
    struct stat st;
    if (fstat(current, &st) != 0) break;
    if (!S_ISDIR(st.st_mode) || !OwnedAndGuarded(st)) {
      *result = StartResult::NotPrivate;
      break;
    }
    while (*below == '/') ++below;
    const char* end = std::strchr(below, '/');
    const size_t length = end ? static_cast<size_t>(end - below) : std::strlen(below);
    if (length == 0 || length > NAME_MAX) {
      errno = ENOENT;
      break;
    }
    std::memcpy(name, below, length);
    name[length] = '\0';
    if (!end) {
      const int file = openat(current, name, O_RDONLY | O_NOFOLLOW);
      const int error = errno;
      close(current);
      if (file < 0) {
        errno = error;
        return -1;
      }
      if (fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
          (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        if ((st.st_mode & S_IXUSR) || fchmod(file, (st.st_mode & 07777) | S_IXUSR) == 0) return file;
      } else {
        *result = StartResult::NotPrivate;
      }
      close(file);
      return -1;
    }
    const int inner = openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(current);
    errno = error;
    current = inner;
    below = end + 1;
  }
  if (current >= 0) close(current);
  return -1;
}

}  // namespace

StartResult StartInstalledProgram(const char* commandLine, const char* program, const char* /*folder*/) {
  const int folder = ConfiningFolderDescriptor();
  const char* below = folder >= 0 ? PathBelowConfiningFolder(program) : nullptr;
  if (!below) {
    if (folder >= 0) errno = EACCES;
    SetLastErrorFromErrno();
    return StartResult::Failed;
  }
  StartResult result = StartResult::Failed;
  const int file = OpenGuardedProgram(folder, below, &result);
  if (file < 0) {
    SetLastErrorFromErrno();
    return result;
  }
  const char* rest = AfterProgramPart(commandLine);
  const size_t restLength = std::strlen(rest);
  char** argv = reinterpret_cast<char**>(Allocate((restLength + 2) * sizeof(char*)));
  char* storage = Allocate(2 * restLength + 1);
  char* name = CopyOf(commandLine, static_cast<size_t>(rest - commandLine));
  // argv[0] is the program as the command names it, without the blanks and quotes around it.
  char* first = name;
  while (IsBlank(*first)) ++first;
  if (*first == '"') {
    ++first;
    char* close = std::strchr(first, '"');
    if (close) *close = '\0';
  }
  argv[0] = first;
  SplitArguments(rest, argv, 1, storage);
  const int error = PosixSpawn(SpawnTarget{program, file, folder}, argv);
  close(file);
  std::free(name);
  std::free(storage);
  std::free(argv);
  if (error == 0) return StartResult::Started;
  errno = error;
  SetLastErrorFromErrno();
  return StartResult::Failed;
}

}  // namespace sfx
