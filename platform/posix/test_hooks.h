// Test hooks of the POSIX window library: the window model emptied between runs and driven by
// a key script through the plain front end. The seams of the system services (failing disk,
// program start, module path) come with this header from system_hooks.h.
//
// Production code never installs a hook. The functions declared here live in the window
// library (sfx_window); a program that links only the system services uses system_hooks.h.
#pragma once

#include <cstddef>

#include "platform/posix/system_hooks.h"

namespace sfx::testhooks {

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
