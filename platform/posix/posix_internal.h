// Helpers shared by the files of the POSIX system services; not part of platform.h.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace sfx {

// Records errno as the error GetLastError reports.
void SetLastErrorFromErrno();

// The process's umask, read the first time (briefly set to 0 and back, which would change what
// another thread creates meanwhile: read it on the first thread before any other starts).
mode_t ProcessUmask();

// write(2) and close(2), through the failing-disk hooks that tests may install
// (platform/posix/system_hooks.h); without a hook they are the plain system calls.
ssize_t PosixWrite(int fd, const void* buffer, size_t count);
int PosixClose(int fd);

// Keeps the program's argv[0] for GetModuleFileNameA, which needs it where /proc is not
// mounted (a bare chroot or container). Called by the process entry before anything else.
void RememberProgramArgument(const char* argumentZero);

// What SpawnProgram starts: the file `path`, or, when `program` is a descriptor (not -1), the
// file open there, started through it (fexecve); `path` then only names it. When `folder` is a
// descriptor (not -1) the program starts in that folder, else in the current one.
struct SpawnTarget {
  const char* path;
  int program;
  int folder;
};

// Starts `target` with `argv` (null-terminated) through the spawn hook when a test installed
// one (which is given target.path; nothing is then waited for), else with SpawnProgram.
// Returns 0 when the program started, else the errno that stopped it.
int PosixSpawn(const SpawnTarget& target, char* const* argv, pid_t* waited);

// Starts `target` with `argv` (process.cpp). With `waited` null, as a process of its own that
// this one never waits for; otherwise as a child of this process whose id goes to `*waited`,
// and until WaitForProgram has waited for it this process ignores SIGINT and SIGQUIT, which
// the program receives with the dispositions they had. Returns 0 once the program image is
// running, else the errno that stopped it (nothing is then left to wait for).
int SpawnProgram(const SpawnTarget& target, char* const* argv, pid_t* waited);

// Waits for the child SpawnProgram started and returns its wait status (waitpid's; 0 when it
// could not be had), then puts SIGINT and SIGQUIT back.
int WaitForProgram(pid_t child);

// The program a run starts. WinExec and StartInstalledProgram (platform.h) check it, hold it
// (through descriptors, with its arguments) and return; the process entry starts it with
// StartHeldProgram once the run is over, the front end closed and the outcome line written,
// so that the program writes on a terminal nothing else draws on, after the installer's last
// line. SetProgramArguments gives the arguments that follow the command line's own (the
// strings must outlive the run; count 0: none).
void SetProgramArguments(char* const* arguments, int count);

struct ProgramStart {
  int error;    // 0 when the program started, else the errno that stopped it
  pid_t child;  // the program to wait for (WaitForProgram), or -1
  char* shown;  // the program as a line names it; the caller frees it
};
// Starts the held program, if any (false when none is held), as a child to wait for when
// `waited`, else detached; the program is no longer held afterwards.
bool StartHeldProgram(bool waited, ProgramStart* start);

// Where ShowProgress (platform.h) goes: the window library passes it to the front end. Null,
// as in programs without a window library, drops it.
using ProgressReceiver = void (*)(uint32_t done, uint32_t total);
void SetProgressReceiver(ProgressReceiver receiver);

// The path a test set with testhooks::SetModuleFileName, or null.
const char* ModuleFileNameOverride();

}  // namespace sfx
