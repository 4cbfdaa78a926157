// Entries decoded ahead of the install pass on worker threads (ExtractionThreads, platform.h),
// in the stubs built with config::ParallelExtraction (POSIX); the Windows stub has none of it.
//
// The install pass stays on its one thread and does everything the user sees and decides, in
// archive order, as it does without workers: the status line, the password dialog, the
// overwrite question, the folders, the messages, the progress, the outcome and the list box.
// Underneath it, workers decode and verify the entries that follow the current one, each into a
// file in progress of its own (CreateFileInProgress, extract.h) in the entry's destination
// folder, reading the archive at the extents its central directory gives (ReadFileAt); the pass
// takes each result when it reaches the entry and does with it what follows a decode
// (extract.cpp). So the effects on disk, the messages and the exit status are the same with any
// number of threads.
//
// DecodingAhead(walk), then TakeDecodedEntry(walk, &decoded) when it answered true: called by
// ExtractEntry in the install pass for the entry the walk stands at (LocalHeader; ArchiveHandle at
// its data, after the encryption header of an encrypted entry, whose ZipKeys the password step has
// prepared), once its method is accepted. With one thread it answers false and does nothing else.
// Otherwise the first call of a pass starts the workers and a reader of its own over the archive
// (the walk has found the archive sound by then); every call first discards what was decoded for
// entries the pass has left behind without extracting them (skipped, or never reached by
// ExtractEntry), then hands the workers the entries that follow, in order, as long as each can be
// decoded now: a file entry with an accepted name and method, not a link, whose destination folder
// exists or can be made ahead and, when encrypted, for which a password is known (each is decoded
// with the current Password), and whose file in progress could be created; it stops at the first
// that cannot. A folder entry the pass would make unasked does not stop it: its folder is made
// ahead too. Folders made ahead (below the install folder only, never where an entry before them
// installs a file) are on record until the pass makes them itself (KeepFoldersMadeAhead); those
// it never reaches are removed again, when empty, at the end of the pass and by an interrupt.
// LocalHeader, ArchiveHandle's position and the reader's LastSeekPosition are as they were on
// return. DecodingAhead answers whether a worker has the current entry; TakeDecodedEntry then waits
// for it, showing the progress its output reaches (ShowProgress) every 50 ms, and answers true when
// the current entry was decoded by a worker and its result is the one the pass itself would get:
// into the same destination, with the current password's keys, and with no write that failed or
// fell short (a full disk is judged again with nothing decoded ahead, as one thread meets it). Then
// `decoded` names the file in progress, written, given the attributes of a verified file
// (entry_attributes.h) and closed as the pass does after its own decode, for the caller to rename
// or remove. False when the entry is for the caller to extract itself; every file decoded ahead has
// then been removed, so the caller extracts it on the disk a single thread would find.
//
// At most 8 entries per thread (96 in all) are decoded ahead, and no more than 64 MiB of the output of
// those after the first (the entry the pass awaits next, however large); once entries are ahead,
// more are handed over only when half of that room is free, so that the workers are woken once
// for several. Each worker keeps one decoder (one window and one set of tables) and a window
// over the archive (platform.h, ReadFileAtThrough), through which it reads small entries several
// at a time. Every file in progress is on record for an interrupt (platform.h, CreateFileA).
//
// DestinationAhead(walk): what is at the destination of the entry the walk stands at, as the
// pass found it when it handed the entry to a worker: Absent or Present; Unknown when no worker
// has the entry, or an entry between the pass and it could put something there (its
// destination, or a folder of the same path, spelled alike but for case).
// So the answer is the one the pass would get by looking itself, unless another program changed
// the path meanwhile: a file put into place on an Absent is renamed without replacing anything
// (extract.h, WalkContext::PlaceUnreplacing). Unknown when no workers were started.
//
// KeepFoldersMadeAhead: the install pass has made, or found, the folder of the entry at `ordinal`
// (CreateTargetFolder): every folder made ahead for that entry or one before it is the pass's own
// from now on. Nothing when no workers were started.
//
// EndParallelExtraction: ends the pass's workers; the files decoded ahead and never taken are
// removed, and so are the folders made ahead that the pass never made itself, when empty. Called
// when the install pass's walk is over, whatever its outcome; nothing when none were started.
#pragma once

#include <cstdint>

#include "archive/entry_data.h"
#include "archive/walk.h"

namespace sfx {

struct DecodedEntry {
  Text Temporary;      // the file in progress, written and closed by the worker
  uint32_t CloseError; // 0, or why its close failed
  DecodeResult Result;  // Verified or Failed
  struct {
    uint32_t Done;     // the progress the last write reached, of Total; Total 0: none shown
    uint32_t Total;
  } Progress;
};

enum class DestinationSeen : uint8_t { Unknown, Absent, Present };

bool DecodingAhead(WalkContext& walk);
DestinationSeen DestinationAhead(const WalkContext& walk);
bool TakeDecodedEntry(WalkContext& walk, DecodedEntry* decoded);
void KeepFoldersMadeAhead(int32_t ordinal);
void EndParallelExtraction();

}  // namespace sfx
