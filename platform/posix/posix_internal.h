// Helpers shared by the files of the POSIX system services; not part of platform.h.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace sfx {

// Records errno as the error GetLastError reports.
void SetLastErrorFromErrno();

// write(2) and close(2), through the failing-disk hooks that tests may install
// (platform/posix/system_hooks.h); without a hook they are the plain system calls.
ssize_t PosixWrite(int fd, const void* buffer, size_t count);
int PosixClose(int fd);

// Keeps the program's argv[0] for GetModuleFileNameA, which needs it where /proc is not
// mounted (a bare chroot or container). Called by the process entry before anything else.
void RememberProgramArgument(const char* argumentZero);

// What SpawnDetached starts: the file `path`, or, when `program` is a descriptor (not -1), the
// file open there, started through it (fexecve) in the folder open at `folder`; `path` then
// only names it.
struct SpawnTarget {
  const char* path;
  int program;
  int folder;
};

// Starts `target` with `argv` (null-terminated) through the spawn hook when a test installed
// one (which is given target.path), else with SpawnDetached. Returns 0 when the program
// started, else the errno that stopped it.
int PosixSpawn(const SpawnTarget& target, char* const* argv);

// Starts `target` with `argv` as a process of its own that this one never waits for
// (process.cpp). Returns 0 once the program image is running, else the errno that stopped it.
int SpawnDetached(const SpawnTarget& target, char* const* argv);

// Where ShowProgress (platform.h) goes: the window library passes it to the front end. Null,
// as in programs without a window library, drops it.
using ProgressReceiver = void (*)(uint32_t done, uint32_t total);
void SetProgressReceiver(ProgressReceiver receiver);

// The path a test set with testhooks::SetModuleFileName, or null.
const char* ModuleFileNameOverride();

}  // namespace sfx
