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

namespace {

// The program's first steps in the new process: the default signal state, not the
// installer's; the folder; the image. Only async-signal-safe calls. Returns only on failure,
// with errno set.
void ExecTarget(const SpawnTarget& target, char* const* argv, const struct sigaction* restored) {
  struct sigaction fallback;
  std::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &fallback, nullptr);
  sigaction(SIGPIPE, &fallback, nullptr);
  if (restored) {
    sigaction(SIGINT, &restored[0], nullptr);
    sigaction(SIGQUIT, &restored[1], nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (target.folder >= 0 && fchdir(target.folder) != 0) return;
  if (target.program >= 0) {
    fexecve(target.program, argv, environ);
  } else {
    execv(target.path, argv);
  }
}

// What SIGINT and SIGQUIT did before a waited program started: while it runs they are its
// (the terminal sends them to both), and this process ignores them, as a shell does for the
// command it waits for.
struct sigaction waitedInterrupt[2];

// The errno the exec reported on `report` (read end), or 0 when the pipe closed on the exec.
int ReadExecError(int report) {
  int error = 0;
  ssize_t n;
  do {
    n = read(report, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  close(report);
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

void RestoreInterrupts() {
  sigaction(SIGINT, &waitedInterrupt[0], nullptr);
  sigaction(SIGQUIT, &waitedInterrupt[1], nullptr);
}

}  // namespace

// Detached: the program runs in a grandchild, so that no zombie is left for this process to
// reap: the child forks the grandchild and ends at once; init adopts the grandchild. Waited: the
// program is this process's child. Either way a pipe closed on exec tells whether the exec
// happened (end of file) or failed (the errno arrives).
int SpawnProgram(const SpawnTarget& target, char* const* argv, pid_t* waited) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  if (waited) {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &waitedInterrupt[0]);
    sigaction(SIGQUIT, &ignore, &waitedInterrupt[1]);
  }
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    if (waited) RestoreInterrupts();
    return error;
  }
  if (child == 0) {
    close(report[0]);
    if (waited) {
      ExecTarget(target, argv, waitedInterrupt);
      ReportError(report[1], errno);
      _exit(127);
    }
    const pid_t grandchild = fork();
    if (grandchild < 0) {
      ReportError(report[1], errno);
      _exit(1);
    }
    if (grandchild == 0) {
      ExecTarget(target, argv, nullptr);
      ReportError(report[1], errno);
      _exit(127);
    }
    _exit(0);
  }
  close(report[1]);
  if (!waited) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return ReadExecError(report[0]);
  }
  const int error = ReadExecError(report[0]);
  if (error != 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    RestoreInterrupts();
    return error;
  }
  *waited = child;
  return 0;
}

int WaitForProgram(pid_t child) {
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) {
      raw = 0;
      break;
    }
  }
  RestoreInterrupts();
  return raw;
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

namespace {

// The arguments after the command line's own (SetProgramArguments).
char* const* extraArguments = nullptr;
int extraArgumentCount = 0;

// The program a run starts, checked and ready, until StartHeldProgram starts it.
struct HeldProgram {
  bool held;
  char* shown;      // the program as a line names it
  char* path;       // SpawnTarget.path
  int program;      // SpawnTarget.program, owned, or -1
  int folder;       // SpawnTarget.folder, owned, or -1
  char* name;       // the block argv[0] points into
  char* storage;    // the block the split arguments live in
  char** argv;
};
HeldProgram heldProgram = {false, nullptr, nullptr, -1, -1, nullptr, nullptr, nullptr};

void DropHeldProgram() {
  HeldProgram& held = heldProgram;
  std::free(held.shown);
  std::free(held.path);
  if (held.program >= 0) close(held.program);
  if (held.folder >= 0) close(held.folder);
  std::free(held.name);
  std::free(held.storage);
  std::free(held.argv);
  held = HeldProgram{false, nullptr, nullptr, -1, -1, nullptr, nullptr, nullptr};
}

// Holds the program `path` (`program` and `folder` as SpawnTarget takes them, owned from here
// on) with argv[0] `first` (inside the block `name`), the words of `rest` split as Windows
// programs split them, then the extra arguments.
void Hold(const char* shown, char* path, int program, int folder, char* name, const char* first,
          const char* rest) {
  DropHeldProgram();
  const size_t restLength = std::strlen(rest);
  HeldProgram& held = heldProgram;
  held.argv = reinterpret_cast<char**>(Allocate((restLength + 2 + static_cast<size_t>(extraArgumentCount)) *
                                                sizeof(char*)));
  held.storage = Allocate(2 * restLength + 1);
  held.argv[0] = const_cast<char*>(first);
  SplitArguments(rest, held.argv, 1, held.storage);
  int count = 1;
  while (held.argv[count]) ++count;
  for (int i = 0; i < extraArgumentCount; ++i) held.argv[count++] = extraArguments[i];
  held.argv[count] = nullptr;
  held.held = true;
  held.shown = CopyOf(shown, std::strlen(shown));
  held.path = path;
  held.program = program;
  held.folder = folder;
  held.name = name;
}

}  // namespace

void SetProgramArguments(char* const* arguments, int count) {
  extraArguments = arguments;
  extraArgumentCount = count;
}

bool StartHeldProgram(bool waited, ProgramStart* start) {
  *start = ProgramStart{0, -1, nullptr};
  if (!heldProgram.held) return false;
  HeldProgram& held = heldProgram;
  start->error = PosixSpawn(SpawnTarget{held.path, held.program, held.folder}, held.argv,
                            waited ? &start->child : nullptr);
  // The program image holds the name from here on; the block stays for the caller's line.
  start->shown = held.shown;
  held.shown = nullptr;
  DropHeldProgram();
  return true;
}

uint32_t WinExec(const char* commandLine, uint32_t /*show*/) {
  ProgramName program = SplitProgram(commandLine);
  if (!program.path) {
    std::free(program.name);
    errno = ENOENT;
    SetLastErrorFromErrno();
    return ResultForErrno(ENOENT);
  }
  // The program starts once the run is over, from the folder current now.
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    const int error = errno;
    std::free(program.name);
    std::free(program.path);
    errno = error;
    SetLastErrorFromErrno();
    return ResultForErrno(error);
  }
  Hold(program.name, program.path, -1, folder, program.name, program.name, program.rest);
  return Started;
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
  const int heldFolder = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (heldFolder < 0) {
    const int error = errno;
    close(file);
    errno = error;
    SetLastErrorFromErrno();
    return StartResult::Failed;
  }
  const char* rest = AfterProgramPart(commandLine);
  char* name = CopyOf(commandLine, static_cast<size_t>(rest - commandLine));
  // argv[0] is the program as the command names it, without the blanks and quotes around it.
  char* first = name;
  while (IsBlank(*first)) ++first;
  if (*first == '"') {
    ++first;
    char* close = std::strchr(first, '"');
    if (close) *close = '\0';
  }
  Hold(program, CopyOf(program, std::strlen(program)), file, heldFolder, name, first, rest);
  return StartResult::Started;
}

}  // namespace sfx
