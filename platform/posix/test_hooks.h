// Test hooks of the POSIX backend: a failing disk, the path GetModuleFileNameA reports, and the
// window model driven by a key script.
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

// Empties the window model (no dialog open, no message box, default screen); call it before each
// in-process run of the installer.
void ResetWindowModel();

// Receives the plain front end's output lines (each with its '\n').
using OutputSink = void (*)(void* context, const char* bytes, size_t length);

// Makes the plain front end (platform/posix/plain_frontend.h) the model's front end: keys come from
// the `length` bytes at `keys` (copied; the end of the buffer is the end of input) and every output
// line goes to `sink` with `context`. Example: keys "\x15/tmp/x\n" clear the folder field, type
// /tmp/x and press Enter.
void UsePlainFrontEnd(const char* keys, size_t length, OutputSink sink, void* context);

// The same on file descriptors (a pipe or a temporary file): keys are read from `inputFd`, lines
// written to `outputFd`.
void UsePlainFrontEndOnDescriptors(int inputFd, int outputFd);

}  // namespace sfx::testhooks
