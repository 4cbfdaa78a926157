/*
 * Sends writes, closes and program starts through replaceable function pointers, and progress
 * reports to a registered receiver. The pointers start null and are read on each call, so a change
 * takes effect at the next one. They are plain process-wide variables without a lock, so set them
 * while no other thread uses them.
 */
#include "platform/posix/system_hooks.h"

#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/posix_internal.h"

namespace sfx {

namespace {
testhooks::WriteHook writeHook = nullptr;
testhooks::CloseHook closeHook = nullptr;
testhooks::SpawnHook spawnHook = nullptr;
const char* moduleFileName = nullptr;
ProgressReceiver progressReceiver = nullptr;
}  // namespace

void SetProgressReceiver(ProgressReceiver receiver) { progressReceiver = receiver; }

void ShowProgress(uint32_t done, uint32_t total) {
  // The front end is drawn by the program's first thread alone.
  if (progressReceiver && !OnWorkerThread()) progressReceiver(done, total);
}

ssize_t PosixWrite(int fd, const void* buffer, size_t count) {
  return writeHook ? writeHook(fd, buffer, count) : write(fd, buffer, count);
}

int PosixClose(int fd) {
  // The descriptor is really closed even with a hook installed, so a simulated failure leaks
  // nothing.
  int result = close(fd);
  return closeHook ? closeHook(fd) : result;
}

int PosixSpawn(const SpawnTarget& target, char* const* argv, pid_t* waited) {
  if (!spawnHook) return SpawnProgram(target, argv, waited);
  // No process exists to wait for, so the caller gets -1 instead of an unset id.
  if (waited) *waited = -1;
  return spawnHook(target.path, argv);
}

const char* ModuleFileNameOverride() { return moduleFileName; }

namespace testhooks {
void SetWriteHook(WriteHook hook) { writeHook = hook; }
void SetCloseHook(CloseHook hook) { closeHook = hook; }
void SetSpawnHook(SpawnHook hook) { spawnHook = hook; }
void SetModuleFileName(const char* path) { moduleFileName = path; }
}  // namespace testhooks

}  // namespace sfx
