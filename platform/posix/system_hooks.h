// Seams of the POSIX system services that tests replace: a failing disk, a program start that
// starts nothing, and the path GetModuleFileNameA reports.
//
// Production code never installs a hook; with none installed the backend makes the plain
// system calls. Everything here lives in the system services library (sfx_platform), so a
// program that only writes files replaces its disk without linking the window library.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace sfx::testhooks {

// Called instead of write(2); may return fewer bytes, -1 with errno set, or call the real
// write. Null restores the real call.
using WriteHook = ssize_t (*)(int fd, const void* buffer, size_t count);
void SetWriteHook(WriteHook hook);

// Called right after close(2) with the descriptor just closed; its result (0, or -1 with errno
// set) replaces close's. Null restores the real result.
using CloseHook = int (*)(int fd);
void SetCloseHook(CloseHook hook);

// Called by WinExec instead of starting the program: `path` is the file found for the command
// line's program, `argv` its arguments (argv[0] the program as named, null-terminated). Returns
// 0 when the program counts as started, or an errno value that stopped it. Null restores the
// real start.
using SpawnHook = int (*)(const char* path, char* const* argv);
void SetSpawnHook(SpawnHook hook);

// The path GetModuleFileNameA reports (the string must outlive its use); null restores the
// running executable's.
void SetModuleFileName(const char* path);

}  // namespace sfx::testhooks
