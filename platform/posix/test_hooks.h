// Test hooks of the POSIX backend: a failing disk, and the path GetModuleFileNameA reports.
// Production code never installs a hook; with none installed the backend makes the plain
// system calls.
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

// The path GetModuleFileNameA reports (the string must outlive its use); null restores the
// running executable's.
void SetModuleFileName(const char* path);

}  // namespace sfx::testhooks
