#include "platform/posix/interrupts.h"

#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sfx {

namespace {

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Fixed buffers: the handler may not allocate. A name longer than a buffer is not held, and the
// file keeps its temporary name; no name the installer makes comes near these sizes.
constexpr size_t LeafCapacity = 256;
constexpr size_t PathCapacity = 4096;

// Files in progress at once: the one the install pass writes and those decoded ahead of it
// (ExtractionThreads), whose count the pass keeps below this.
constexpr int ProgressSlots = 128;

// Zero when free, so that the state starts as zeros and takes no room in the program file.
// The handler reads a slot only while `held`, which is set last when a slot is filled and
// cleared first when it is released (with a signal fence after each): a slot is filled with
// interrupts blocked, and released and renamed without, so that renaming a file into place costs
// no change of the signal mask.
struct FileInProgress {
  volatile bool held;
  int folder;  // descriptor owned here (shared by the slots of one key), or AT_FDCWD, while held
  uint32_t key;  // HoldFileInProgress's folderKey; 0: `folder` is this slot's alone
  char leaf[LeafCapacity];
  // Set by BeginRenaming: the file may have been renamed into place already. It then counts as
  // installed (when `counted`) if it is gone and filesInstalled is still `installedBefore`.
  volatile bool renaming;
  bool counted;
  long installedBefore;
  // Nonzero for a folder made ahead of the install pass (HoldFolderAhead): removed after the
  // files, when it is empty.
  uint32_t folderToken;
};

struct InterruptState {
  FileInProgress progress[ProgressSlots] = {};
  int nextSlot = 0;  // where a new file goes when every slot is taken: the oldest is forgotten
  // The duplicate of the last folder key held, kept when no slot holds it; none while keptKey is
  // 0 (zeros, so that the state takes no room in the program file).
  uint32_t keptKey = 0;
  int keptFolder = 0;
  volatile sig_atomic_t filesInstalled = 0;
  char installFolder[PathCapacity] = {};
  char runFolder[PathCapacity] = {};
  volatile sig_atomic_t reported = 0;
};
InterruptState state;

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : HandledSignals) sigaddset(&set, signal);
  return set;
}

bool CopyBounded(char* into, size_t capacity, const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) {
    into[0] = '\0';
    return false;
  }
  if (length > 0) std::memcpy(into, text, length);
  into[length] = '\0';
  return true;
}

// Appends `text` at `*used` in `buffer`, keeping room for the NUL.
void Put(char* buffer, size_t size, size_t* used, const char* text) {
  for (; *text; ++text) {
    if (*used + 1 < size) buffer[*used] = *text;
    ++*used;
  }
  if (size > 0) buffer[*used + 1 < size ? *used : size - 1] = '\0';
}

void PutNumber(char* buffer, size_t size, size_t* used, long value) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 23);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  Put(buffer, size, used, text);
}

// Removes `name` in `folder` and, when it is a folder, everything in it; only system calls, so
// the handler may use it. `depth` bounds the recursion (and the stack it takes). True when
// `name` is gone.
bool RemoveTree(int folder, const char* name, int depth) {
  if (unlinkat(folder, name, 0) == 0 || errno == ENOENT) return true;
  if (depth > 0) {
    const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) {
      alignas(8) char entries[2048];
      // Removals change the listing under the reads: it is read again from its start until a
      // whole reading finds nothing left to remove ("." and ".." are always there).
      for (bool removedAny = true; removedAny;) {
        removedAny = false;
        lseek(inner, 0, SEEK_SET);
        for (;;) {
          const long got = syscall(SYS_getdents64, inner, entries, sizeof entries);
          if (got <= 0) break;
          for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* child = entry->d_name;
            if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
            if (RemoveTree(inner, child, depth - 1)) removedAny = true;
          }
        }
      }
      close(inner);
    }
  }
  return unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

constexpr int RemovalDepth = 64;

void RemoveRunFolderNow() {
  if (state.runFolder[0] == '\0') return;
  RemoveTree(AT_FDCWD, state.runFolder, RemovalDepth);
}

// Set by BecomeWorkerThread: the thread has the handled signals blocked for good.
thread_local bool workerThread = false;

// Scopes of InterruptsBlocked open on this thread: only the outermost changes the mask (two
// system calls an entry instead of eight); on a worker thread they are blocked for good.
thread_local int blockedDepth = 0;
// The mask before the outermost scope (HoldInterrupts, InterruptsBlocked) opened.
thread_local sigset_t heldPrevious;

// Whether a held slot but `except` uses the descriptor `folder`.
bool FolderInUse(int folder, const FileInProgress* except) {
  for (const FileInProgress& slot : state.progress) {
    if (&slot != except && slot.held && slot.folder == folder) return true;
  }
  return false;
}

void ReleaseSlot(FileInProgress& slot) {
  const bool owned = slot.held && slot.folder >= 0;
  const int folder = slot.folder;
  slot.held = false;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.renaming = false;
  slot.folderToken = 0;
  slot.folder = 0;
  slot.key = 0;
  slot.leaf[0] = '\0';
  const bool kept = state.keptKey != 0 && folder == state.keptFolder;
  if (owned && !kept && !FolderInUse(folder, nullptr)) close(folder);
}

// A copy of `folder`'s descriptor, in one system call: the C library's fcntl follows this one
// with a second that only kernels older than 2.6.24 need.
int CopyDescriptor(int folder) { return static_cast<int>(syscall(SYS_fcntl, folder, F_DUPFD_CLOEXEC, 0)); }

// The descriptor a new slot of `key` holds its folder by: shared with the slots of that key.
int FolderFor(int folder, uint32_t key) {
  if (folder == AT_FDCWD) return AT_FDCWD;
  if (key == 0) return CopyDescriptor(folder);
  if (key == state.keptKey) return state.keptFolder;
  for (const FileInProgress& slot : state.progress) {
    if (slot.held && slot.key == key) return slot.folder;
  }
  const int copy = CopyDescriptor(folder);
  if (copy < 0) return copy;
  if (state.keptKey != 0 && !FolderInUse(state.keptFolder, nullptr)) close(state.keptFolder);
  state.keptKey = key;
  state.keptFolder = copy;
  return copy;
}

void OnInterrupt(int signal) {
  long installed = state.filesInstalled;
  for (const FileInProgress& slot : state.progress) {
    if (!slot.held || slot.folder == -1 || slot.folderToken != 0) continue;
    const bool removed = unlinkat(slot.folder, slot.leaf, 0) == 0;
    if (!removed && errno == ENOENT && slot.renaming && slot.counted && state.filesInstalled == slot.installedBefore) {
      ++installed;
    }
  }
  state.filesInstalled = installed;
  // Folders made ahead, which may hold one another: each sweep removes those the one before left
  // empty.
  for (bool removedAny = true; removedAny;) {
    removedAny = false;
    for (const FileInProgress& slot : state.progress) {
      if (slot.held && slot.folder != -1 && slot.folderToken != 0 && unlinkat(slot.folder, slot.leaf, AT_REMOVEDIR) == 0) {
        removedAny = true;
      }
    }
  }
  RemoveRunFolderNow();
  if (state.reported) _exit(128 + signal);
  // The line is cut, if it must be, so that its line break always fits behind it.
  char line[PathCapacity + 128];
  const size_t room = sizeof line - 1;
  const size_t length = InterruptedLine(signal, line, room);
  const size_t kept = length < room ? length : room - 1;
  line[kept] = '\n';
  const size_t total = kept + 1;
  for (size_t done = 0; done < total;) {
    const ssize_t n = write(STDERR_FILENO, line + done, total - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  _exit(128 + signal);
}

}  // namespace

InterruptsBlocked::InterruptsBlocked() { HoldInterrupts(); }

InterruptsBlocked::~InterruptsBlocked() { ReleaseInterrupts(); }

void HoldInterrupts() {
  if (blockedDepth++ > 0 || workerThread) return;
  const sigset_t handled = HandledSet();
  sigprocmask(SIG_BLOCK, &handled, &heldPrevious);
}

void ReleaseInterrupts() {
  if (--blockedDepth > 0 || workerThread) return;
  sigprocmask(SIG_SETMASK, &heldPrevious, nullptr);
}

void InstallInterruptHandlers() {
  for (int signal : HandledSignals) {
    struct sigaction current;
    sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = OnInterrupt;
    handler.sa_mask = HandledSet();
    sigaction(signal, &handler, nullptr);
  }
}

namespace {

bool HoldSlot(int folder, const char* leaf, uint32_t folderKey, uint32_t folderToken) {
  InterruptsBlocked blocked;
  int free = -1;
  for (int i = 0; i < ProgressSlots && free < 0; ++i) {
    if (!state.progress[i].held) free = i;
  }
  if (free < 0) {
    free = state.nextSlot;
    state.nextSlot = (state.nextSlot + 1) % ProgressSlots;
  }
  FileInProgress& slot = state.progress[free];
  ReleaseSlot(slot);
  if (!CopyBounded(slot.leaf, sizeof slot.leaf, leaf)) return false;
  slot.folder = FolderFor(folder, folderKey);
  slot.key = slot.folder == -1 ? 0 : folderKey;
  slot.folderToken = folderToken;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.held = slot.folder != -1;
  return slot.held;
}

}  // namespace

void HoldFileInProgress(int folder, const char* leaf, uint32_t folderKey) { HoldSlot(folder, leaf, folderKey, 0); }

bool HoldFolderAhead(int folder, const char* leaf, uint32_t folderKey, uint32_t token) {
  return HoldSlot(folder, leaf, folderKey, token);
}

// A slot is released with interrupts let through, as a renamed file's is: the handler skips it
// from the moment `held` is cleared, and removing the folder twice is harmless.
void SettleFolderAhead(uint32_t token, bool keep) {
  for (FileInProgress& slot : state.progress) {
    if (!slot.held || slot.folderToken != token) continue;
    if (!keep) unlinkat(slot.folder, slot.leaf, AT_REMOVEDIR);
    ReleaseSlot(slot);
  }
}

void ReleaseFileInProgress(const char* leaf) {
  for (FileInProgress& slot : state.progress) {
    if (slot.held && slot.folderToken == 0 && (!leaf || std::strcmp(leaf, slot.leaf) == 0)) ReleaseSlot(slot);
  }
}

void BeginRenaming(const char* leaf, bool counted) {
  for (FileInProgress& slot : state.progress) {
    if (!slot.held || slot.folderToken != 0 || std::strcmp(leaf, slot.leaf) != 0) continue;
    slot.counted = counted;
    slot.installedBefore = state.filesInstalled;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.renaming = true;
  }
}

void EndRenaming(const char* leaf) {
  for (FileInProgress& slot : state.progress) {
    if (slot.held && std::strcmp(leaf, slot.leaf) == 0) slot.renaming = false;
  }
}

void BecomeWorkerThread() {
  const sigset_t handled = HandledSet();
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  workerThread = true;
}

bool OnWorkerThread() { return workerThread; }

void NoteRunReported() { state.reported = 1; }

void NoteFileInstalled() { state.filesInstalled = state.filesInstalled + 1; }

void SetInterruptedFolder(const char* folder) {
  InterruptsBlocked blocked;
  CopyBounded(state.installFolder, sizeof state.installFolder, folder);
  state.filesInstalled = 0;
}

void SetRunFolder(const char* folder) {
  InterruptsBlocked blocked;
  CopyBounded(state.runFolder, sizeof state.runFolder, folder);
}

void RemoveRunFolder() {
  InterruptsBlocked blocked;
  RemoveRunFolderNow();
  state.runFolder[0] = '\0';
  ForgetRunFolder();
}

size_t InterruptedLine(int signal, char* buffer, size_t size) {
  size_t used = 0;
  if (size > 0) buffer[0] = '\0';
  Put(buffer, size, &used, "Installazione interrotta (segnale ");
  PutNumber(buffer, size, &used, signal);
  const long installed = state.filesInstalled;
  if (installed == 0) {
    Put(buffer, size, &used, "): nessun file installato.");
    return used;
  }
  Put(buffer, size, &used, "): ");
  PutNumber(buffer, size, &used, installed);
  Put(buffer, size, &used, installed == 1 ? " file installato" : " file installati");
  if (state.installFolder[0]) {
    Put(buffer, size, &used, " in ");
    Put(buffer, size, &used, state.installFolder);
  }
  Put(buffer, size, &used, ".");
  return used;
}

}  // namespace sfx
