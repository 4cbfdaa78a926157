// What an interrupt must undo, and the handler that undoes it.
//
// SIGINT, SIGTERM and SIGHUP end the process at any point of a run: at the licence, in a dialog,
// in the middle of an entry. InstallInterruptHandlers (the process entry calls it first) sets a
// handler for each that the parent did not ignore. The handler uses only async-signal-safe
// calls: it removes the files in progress (HoldFileInProgress) and the run's temporary folder
// with its contents (SetRunFolder), writes one line on standard error saying that the install
// was interrupted and how many files it had installed (NoteFileInstalled) in which folder
// (SetInterruptedFolder), and ends the process with status 128 + the signal's number. The
// terminal front end's own handler runs first and hands the signal on here once it has put the
// terminal back.
//
// The state here is written with interrupts blocked (InterruptsBlocked), or, for renaming a
// file into place and releasing it, in an order the handler can read at any point (below), so
// the handler never sees half of an update; it is process-wide and lives for the whole process.
#pragma once

#include <csignal>
#include <cstdint>

namespace sfx {

void InstallInterruptHandlers();

// Blocks the handled signals for its lifetime (HoldInterrupts and ReleaseInterrupts, platform.h,
// as a scope), so that a file is never created without the record here saying so.
struct InterruptsBlocked {
  InterruptsBlocked();
  ~InterruptsBlocked();
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
};

// A file being written: `leaf` in the folder `folder` (a descriptor, duplicated here, or
// AT_FDCWD). Up to 128 at once (the install pass decodes entries ahead of itself, each into a
// file of its own); past that, holding a new one forgets the oldest without removing it.
// `folderKey`, when not 0, names the folder for as long as it stands for one (the kept folder of
// confined_writes.h): files held with one key share one duplicate, and the duplicate of the
// last key is kept for the next file, so that a folder's files cost no system call here.
void HoldFileInProgress(int folder, const char* leaf, uint32_t folderKey);
// A folder made ahead of the install pass (CreateFolderAhead, platform.h): `leaf` in `folder`,
// held as a file in progress is (`folderKey` alike, one of the 128) under `token`, and removed by
// an interrupt, after the files in progress, when it is empty. False when it could not be put on
// record (no descriptor of its folder to be had).
bool HoldFolderAhead(int folder, const char* leaf, uint32_t folderKey, uint32_t token);

// The file in progress whose name is `leaf` is no longer one: it was renamed into place or
// removed. Null releases every file held.
void ReleaseFileInProgress(const char* leaf);

// A file was renamed into its final place.
void NoteFileInstalled();

// Renaming a file in progress into place needs no blocking of the interrupts: BeginRenaming
// before the rename, then NoteFileInstalled (when `counted`) and ReleaseFileInProgress after one
// that succeeded, or EndRenaming after one that failed. An interrupt in between removes the file
// if it still has its temporary name, and otherwise counts it as installed if NoteFileInstalled
// has not yet done so.
void BeginRenaming(const char* leaf, bool counted);
void EndRenaming(const char* leaf);
// True on a thread that called BecomeWorkerThread (platform.h, defined here with the signal
// mask it sets).
bool OnWorkerThread();

// The install folder named by the line (copied; null or empty: none).
void SetInterruptedFolder(const char* folder);

// The outcome line has been written: an interrupt from now on (while the started program is
// waited for) ends the process without a line of its own, which would contradict it.
void NoteRunReported();

// The folder made for this run alone, removed with its contents by the handler and by
// RemoveRunFolder (copied; null: none).
void SetRunFolder(const char* folder);
void RemoveRunFolder();
// GetTempPathA's side of RemoveRunFolder: the next call makes a new run folder (folders.cpp).
void ForgetRunFolder();

// The line the handler writes for `signal`, into `buffer` of `size` bytes (NUL-terminated, cut
// to fit); async-signal-safe. Returns its length.
size_t InterruptedLine(int signal, char* buffer, size_t size);

}  // namespace sfx
