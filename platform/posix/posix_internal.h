// Helpers shared by the files of the POSIX backend; not part of platform.h.
#pragma once

#include <sys/types.h>

namespace sfx {

// Records errno as the error GetLastError reports.
void SetLastErrorFromErrno();

// write(2) and close(2), through the failing-disk hook that tests may install
// (platform/posix/test_hooks.h); without a hook they are the plain system calls.
ssize_t PosixWrite(int fd, const void* buffer, size_t count);
int PosixClose(int fd);

// Keeps the program's argv[0] for GetModuleFileNameA, which needs it where /proc is not
// mounted (a bare chroot or container). Called by the process entry before anything else.
void RememberProgramArgument(const char* argumentZero);

// The path a test set with testhooks::SetModuleFileName, or null.
const char* ModuleFileNameOverride();

}  // namespace sfx
