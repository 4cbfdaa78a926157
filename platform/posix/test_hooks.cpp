/*
 * Forwards each test hook to the window library function that does the work.
 */
#include "platform/posix/test_hooks.h"

#include "platform/posix/frontend.h"
#include "platform/posix/plain_frontend.h"
#include "platform/posix/window_model.h"

namespace sfx::testhooks {

// The `sfx::` is needed: unqualified, the name would find this function and recurse without end.
void ResetWindowModel() { sfx::ResetWindowModel(); }

void UsePlainFrontEnd(const char* keys, size_t length, OutputSink sink, void* context) {
  StartPlainFrontEndOnBuffer(keys, length, sink, context);
}

void UsePlainFrontEndOnDescriptors(int inputFd, int outputFd) {
  StartPlainFrontEnd(inputFd, outputFd);
}

}  // namespace sfx::testhooks
