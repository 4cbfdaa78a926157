#include "platform/posix/test_hooks.h"

#include <unistd.h>

#include "platform/posix/frontend.h"
#include "platform/posix/plain_frontend.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/window_model.h"

namespace sfx {

namespace {
testhooks::WriteHook writeHook = nullptr;
testhooks::CloseHook closeHook = nullptr;
const char* moduleFileName = nullptr;
}  // namespace

ssize_t PosixWrite(int fd, const void* buffer, size_t count) {
  return writeHook ? writeHook(fd, buffer, count) : write(fd, buffer, count);
}

int PosixClose(int fd) {
  int result = close(fd);
  return closeHook ? closeHook(fd) : result;
}

const char* ModuleFileNameOverride() { return moduleFileName; }

namespace testhooks {
void SetWriteHook(WriteHook hook) { writeHook = hook; }
void SetCloseHook(CloseHook hook) { closeHook = hook; }
void SetModuleFileName(const char* path) { moduleFileName = path; }
void ResetWindowModel() { sfx::ResetWindowModel(); }
void UsePlainFrontEnd(const char* keys, size_t length, OutputSink sink, void* context) {
  StartPlainFrontEndOnBuffer(keys, length, sink, context);
}
void UsePlainFrontEndOnDescriptors(int inputFd, int outputFd) {
  StartPlainFrontEnd(inputFd, outputFd);
}
}  // namespace testhooks

}  // namespace sfx
