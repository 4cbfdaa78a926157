#include "archive/parallel_extract.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/catalogue.h"
#include "archive/entry_attributes.h"
#include "archive/extract.h"
#include "archive/install.h"
#include "archive/names.h"
#include "archive/state.h"
#include "archive/verdict.h"
#include "inflate/SFXinflt.h"
#include "inflate/inflate_state.h"
#include "integrity/zipcrypto.h"
#include "sfx_config.h"
#include "support/paths.h"

namespace sfx {

namespace {

// Entries handed over at once are decoded one after another without a wait: more of them mean
// fewer times a worker sleeps and is woken, which on many small entries costs more than their
// decoding. The files in progress, these, the pass's own and the folders made ahead, stay within
// the 128 the interrupt record holds.
constexpr uint32_t JobsPerThread = 8;
constexpr uint32_t MostFilesAhead = 96;
constexpr uint64_t BytesAhead = uint64_t{64} << 20;
// The stub links no C++ runtime library: the threads, locks and queues are the C library's and
// fixed arrays, sized for the most threads ExtractionThreads gives.
constexpr uint32_t QueueSize = MostFilesAhead + 1;

// Objects on the C library's heap: the stub has no operator new of its own.
template <class T>
T* Make() {
  void* block = std::malloc(sizeof(T));
  if (!block) std::abort();
  return new (block) T();
}

template <class T>
void Unmake(T* object) {
  object->~T();
  std::free(object);
}

template <class T>
struct Ring {
  T Items[QueueSize];
  uint32_t First;
  uint32_t Count;
  T& operator[](uint32_t i) { return Items[(First + i) % QueueSize]; }
  T& Front() { return Items[First]; }
  void PushBack(T item) { Items[(First + Count++) % QueueSize] = item; }
  void PopFront() {
    First = (First + 1) % QueueSize;
    --Count;
  }
};

// One entry of the archive from the current one on, as the pool's own reader found it.
struct Job {
  int32_t Ordinal;  // its place in the walk
  LocalHeaderRecord Header;
  DirectoryEntry Listed;
  int64_t ExtraPosition;
  int64_t DataPosition;
  bool Decodable;   // a file entry the pass extracts: not a folder, a link, or refused
  bool FolderEntry; // a folder entry the pass makes, unasked: its folder is made ahead
  bool Encrypted;
  Text Destination;
  // Set at dispatch: no entry before it in the queue can change what is at its destination, so
  // what the dispatch finds there (Seen) answers for the pass when it reaches the entry.
  bool LooksAhead;
  DestinationSeen Seen;
  // Set when it is handed to a worker; the worker reads them only after that.
  bool Dispatched;
  Text Temporary;
  FileHandle Output;
  ZipKeyState Keys;  // the current password's, before the encryption header
  // Written by the worker before Done, read by the pass once Done is seen under the lock.
  std::atomic<bool> Cancelled;
  bool Done;
  bool Stopped;      // a write was refused because the job was cancelled
  DecodeResult Result;
  uint32_t WriteError;
  bool Closed;          // the worker set the attributes of a verified file and closed it
  uint32_t CloseError;  // 0, or why the close failed
  uint32_t ProgressDone;
  std::atomic<uint32_t> Written;  // bytes written so far, for the progress shown while it is awaited
};

// A folder made ahead for the entry at `Ordinal` (CreateFolderAhead), until the pass makes it
// too (KeepFoldersMadeAhead) or ends without it.
struct FolderAhead {
  Text Path;
  uint32_t Token;
  int32_t Ordinal;
};
constexpr uint32_t MostFoldersAhead = 24;

struct Pool {
  FileHandle Archive;
  uint32_t Threads;
  ArchiveEntries Reader;
  bool ReaderEnded;
  Ring<Job*> Ahead;        // by ordinal; the dispatched ones (files and folders) come first
  uint32_t Dispatched;
  uint32_t FilesDispatched;  // of them, the files handed to the workers
  uint64_t BytesDispatched;
  Text KnownFolder;        // the last destination folder found to exist
  FolderAhead Folders[MostFoldersAhead];  // in the order they were made
  uint32_t FolderCount;
  pthread_mutex_t Lock;
  pthread_cond_t WorkReady;
  pthread_cond_t JobDone;
  // The job the pass waits for, if any: only its end wakes the pass, not every job's.
  Job* Awaited;
  Ring<Job*> Work;         // dispatched and not yet taken by a worker
  bool Stopping;
  pthread_t Workers[MaxExtractionThreads];
  uint32_t Started;
};

// The pool's lock, held for a scope.
struct Held {
  explicit Held(Pool* p) : pool(p) { pthread_mutex_lock(&pool->Lock); }
  ~Held() { pthread_mutex_unlock(&pool->Lock); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Pool* pool;
};

Pool* pool = nullptr;

// A worker's entry: the EntryState the decoder sees, and where its next read begins.
struct WorkerEntry {
  EntryState Entry;
  int64_t Position;
  Job* Owner;
  FileWindow* Window;
};

WorkerEntry& WorkerOf(EntryState& entry) { return *reinterpret_cast<WorkerEntry*>(&entry); }

uint32_t ReadJobInput(EntryState& entry, void* buffer, uint32_t count) {
  WorkerEntry& worker = WorkerOf(entry);
  uint32_t got = 0;
  ReadFileAtThrough(entry.ArchiveHandle, *worker.Window, buffer, count, worker.Position, &got);
  worker.Position += got;
  return got;
}

uint32_t WriteJobOutput(EntryState& entry, const void* buffer, uint32_t count) {
  Job& job = *WorkerOf(entry).Owner;
  if (job.Cancelled.load(std::memory_order_relaxed)) {
    job.Stopped = true;
    return 0;
  }
  const uint32_t written = FileEntryStreams.Write(entry, buffer, count);
  job.Written.fetch_add(written, std::memory_order_relaxed);
  return written;
}

void Decode(InflateState& decoder, FileWindow& window, Job& job, FileHandle archive) {
  static_assert(offsetof(WorkerEntry, Entry) == 0, "the decoder's entry leads its worker entry");
  WorkerEntry worker{};
  ZipKeyState keys = job.Keys;
  worker.Entry = EntryState{archive, job.Header, 0, job.Output, 0, &keys, {ReadJobInput, WriteJobOutput},
                            0, false, NoOutputLimit, 0};
  worker.Position = job.DataPosition;
  worker.Owner = &job;
  worker.Window = &window;
  if (job.Encrypted) {
    // The keys take the encryption header as the password step's check does.
    uint8_t header[EncryptionHeaderSize];
    uint32_t got = 0;
    ReadFileAtThrough(archive, window, header, EncryptionHeaderSize, worker.Position, &got);
    DecryptBuffer(keys, header, static_cast<int32_t>(got));
    worker.Position += EncryptionHeaderSize;
  }
  job.Result = DecodeEntryData(decoder, worker.Entry);
  job.WriteError = worker.Entry.WriteError;
  job.ProgressDone = job.Header.UncompressedSize - worker.Entry.OutputAllowance;
  if (job.Stopped || job.WriteError != 0) return;
  // What follows the decode and needs no decision of the pass is done here, as the pass does it
  // after its own decode: the attributes of a verified file, then the close.
  if (job.Result == DecodeResult::Verified) {
    const uint16_t length = job.Header.ExtraLength;
    uint8_t* extra = length > 0 ? static_cast<uint8_t*>(std::malloc(length)) : nullptr;
    if (length > 0 && !extra) std::abort();
    uint32_t got = 0;
    if (length > 0) ReadFileAtThrough(archive, window, extra, length, job.ExtraPosition, &got);
    SetFileAttributesFromEntry(job.Output, AttributesOfEntry(job.Listed, job.Header, extra, got));
    std::free(extra);
  }
  job.CloseError = CloseHandle(job.Output) ? 0 : GetLastError();
  job.Closed = true;
}

void* RunWorker(void* context) {
  Pool* p = static_cast<Pool*>(context);
  BecomeWorkerThread();
  InflateState* decoder = Make<InflateState>();
  // The entries handed over lie in archive order and are taken in that order, so where they are
  // small one read of the window serves several of them.
  FileWindow window = {};
  for (;;) {
    Job* job;
    {
      Held hold(p);
      while (!p->Stopping && p->Work.Count == 0) pthread_cond_wait(&p->WorkReady, &p->Lock);
      if (p->Work.Count == 0) break;
      job = p->Work.Front();
      p->Work.PopFront();
    }
    if (!job->Cancelled.load(std::memory_order_relaxed)) Decode(*decoder, window, *job, p->Archive);
    bool awaited;
    {
      Held hold(p);
      job->Done = true;
      awaited = p->Awaited == job;
    }
    if (awaited) pthread_cond_signal(&p->JobDone);
  }
  ReleaseInflateBuffers(*decoder);
  Unmake(decoder);
  ReleaseFileWindow(window);
  return nullptr;
}

// The pool's reader shares the archive's handle, LocalHeader and LastSeekPosition with the
// walk: they are put back as the walk left them before anything else reads them.
struct WalkPlace {
  LocalHeaderRecord Header;
  int32_t LastSeek;
  int32_t Position;
};

WalkPlace SaveWalkPlace(const WalkContext& walk) {
  WalkPlace place{LocalHeader, LastSeekPosition, 0};
  place.Position = walk.HeaderPosition + static_cast<int32_t>(local::Size) + LocalHeader.NameLength +
                   LocalHeader.ExtraLength + (NeedsUnlocking(walk.EntryName, LocalHeader.Flags) ? EncryptionHeaderSize : 0);
  return place;
}

void RestoreWalkPlace(const WalkPlace& place) {
  LocalHeader = place.Header;
  SeekArchive(place.Position);
  LastSeekPosition = place.LastSeek;
}

// Reads the next entry from `current` on (the reader may have stopped behind the pass: it
// reads only as far as entries are dispatched) into the queue.
bool ReadNextJob(int32_t current) {
  ArchiveEntries& reader = pool->Reader;
  do {
    if (pool->ReaderEnded) return false;
    if (NextArchiveEntry(&reader) != EntryRead::Entry) {
      pool->ReaderEnded = true;
      return false;
    }
  } while (static_cast<int32_t>(reader.EntriesRead) - 1 < current);
  Job* job = Make<Job>();
  job->Ordinal = static_cast<int32_t>(reader.EntriesRead) - 1;
  job->Header = LocalHeader;
  job->Listed = reader.Listed;
  job->ExtraPosition = reader.Base + reader.Listed.LocalOffset + static_cast<int64_t>(local::Size) + LocalHeader.NameLength;
  job->DataPosition = job->ExtraPosition + LocalHeader.ExtraLength;
  job->Output = InvalidHandleValue;
  // The walk's name as written; a build converting code page names (walk.cpp) decodes nothing
  // ahead.
  static_assert(!(config::ParallelExtraction && config::CodePageNames), "names ahead are the walk's names");
  Text name = NameAsWritten(reader.Name, static_cast<uint16_t>(reader.NameLength), reader.Listed.Flags, StubNameRules);
  const bool link = config::SymbolicLinks && IsSymbolicLinkEntry(reader.Listed);
  const bool accepted = NameVerdict(name, StubNameRules) == Verdict::Accepted &&
                        MethodVerdict(name, LocalHeader.Flags, LocalHeader.Method) == Verdict::Accepted;
  job->Encrypted = NeedsUnlocking(name, LocalHeader.Flags);
  job->Decodable = accepted && !IsFolderEntry(name) && !link;
  job->FolderEntry = accepted && IsFolderEntry(name) && !job->Encrypted;
  if (job->Decodable || job->FolderEntry) job->Destination = DestinationOf(name);
  pool->Ahead.PushBack(job);
  return true;
}

// Whether `folder` exists, as far as handing an entry over goes: anything of its name passes
// (one test, where listing it as a folder would cost four system calls), and a file or link of
// that name makes the file in progress fail to be created, so that the pass meets that entry
// itself.
bool FolderStands(const Text& folder) {
  if (folder.Equals(pool->KnownFolder.c_str()) && folder.size() == pool->KnownFolder.size()) return true;
  Text probe = folder;
  if (!PathExists(probe.data())) return false;
  pool->KnownFolder = folder;
  return true;
}

// Whether `path` is `folder` or a folder that holds it; with `ignoringCase`, letters compared
// without case, as a file system may take such names for one. Compared from the end, where the
// paths of one folder's entries differ.
bool IsOrHolds(const Text& path, const Text& folder, bool ignoringCase = false) {
  const int32_t length = path.size();
  if (folder.size() < length || (folder.size() > length && folder[length] != config::NativeSeparator)) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (int32_t i = length - 1; i >= 0; --i) {
    if (path[i] != folder[i] && (!ignoringCase || lower(path[i]) != lower(folder[i]))) return false;
  }
  return true;
}

// Whether `folder` stands, made ahead now for the entry at Ahead[index] when it can be: below the
// install folder, never where an entry between the pass and that one installs a file (its path
// or one of its folders' would be taken from it), and never more than MostFoldersAhead at once.
// The pass makes these folders itself when it reaches their entries, unasked; until then they
// are on record, so that an interrupt or a pass that ends before them removes them again, and
// what is left on disk is what one thread leaves.
bool MakeFolderAhead(const Text& folder, uint32_t index) {
  if (FolderStands(folder)) return true;
  const Text installFolder = DropTrailingBackslash(Text(InstallPath, TextLength(InstallPath)));
  if (folder.size() <= installFolder.size() + 1 || !IsOrHolds(installFolder, folder)) return false;
  for (uint32_t i = 0; i < index; ++i) {
    if (pool->Ahead[i]->Decodable && IsOrHolds(pool->Ahead[i]->Destination, folder)) return false;
  }
  const Text parent = FolderOf(folder);
  const bool parentMade = parent.size() > installFolder.size() ? MakeFolderAhead(parent, index) : FolderStands(parent);
  if (!parentMade || pool->FolderCount == MostFoldersAhead) return false;
  const uint32_t token = CreateFolderAhead(folder.c_str());
  if (token == 0) return false;
  pool->Folders[pool->FolderCount++] = FolderAhead{folder, token, pool->Ahead[index]->Ordinal};
  pool->KnownFolder = folder;
  return true;
}

// Whether Ahead[index] can be handled ahead now, as far as the entry and its folder go: a file
// to decode, or a folder entry whose folder is then made.
bool Dispatchable(uint32_t index) {
  const Job* job = pool->Ahead[index];
  if (!job->FolderEntry && (!job->Decodable || (job->Encrypted && Password.empty()))) return false;
  return MakeFolderAhead(FolderOf(job->Destination), index);
}

// Whether no entry from the pass's on to Ahead[index] can change what is at its destination: a
// file or a folder of that path or below it. Those before it are files and folder entries only:
// a link, like every entry that cannot be handed over, stops the dispatch (TopUp), so no entry
// past one is looked at before the pass has made it.
bool DestinationUntouchedBefore(uint32_t index) {
  const Text& destination = pool->Ahead[index]->Destination;
  for (uint32_t i = 0; i < index; ++i) {
    if (IsOrHolds(destination, pool->Ahead[i]->Destination, true)) return false;
  }
  return true;
}

// Readies a Dispatchable `job` for the workers: false when its file in progress cannot be
// created. TopUp hands it over.
bool Dispatch(Job* job) {
  if (job->FolderEntry) {
    // Nothing for the workers: its folder stands now.
    job->Dispatched = true;
    job->Done = true;
    ++pool->Dispatched;
    return true;
  }
  uint32_t error = 0;
  job->Output = CreateFileInProgress(job->Destination, &job->Temporary, &error);
  if (job->Output == InvalidHandleValue) return false;
  // Looked for here, on the pass's thread, not by the worker: a look for a name a folder does
  // not hold waits for the folder's lock, which the pass takes for every file it creates or
  // renames there, and a worker looking there while the pass works in the folder slept and was
  // woken for one in every five files.
  if (job->LooksAhead) {
    Text probe = job->Destination;
    job->Seen = PathExists(probe.data()) ? DestinationSeen::Present : DestinationSeen::Absent;
  }
  if (job->Encrypted) job->Keys = KeysOfPassword(Password.c_str(), Password.size());
  job->Dispatched = true;
  ++pool->Dispatched;
  ++pool->FilesDispatched;
  pool->BytesDispatched += job->Header.UncompressedSize;
  return true;
}

// The output of the files dispatched after the first, the one the pass awaits next: the room
// ahead is counted without it, so that while one large entry is decoded the other workers go on
// with the entries after it.
uint64_t BytesBehindFirst() {
  for (uint32_t i = 0; i < pool->Dispatched; ++i) {
    if (!pool->Ahead[i]->FolderEntry) return pool->BytesDispatched - pool->Ahead[i]->Header.UncompressedSize;
  }
  return 0;
}

// Dispatches entries until the limits are reached. Waking a worker costs the pass a system
// call, so once entries are ahead the queue is refilled only when half of it has been taken,
// and each refill wakes the workers once.
void TopUp(int32_t current) {
  const uint32_t limit = pool->Threads * JobsPerThread < MostFilesAhead ? pool->Threads * JobsPerThread : MostFilesAhead;
  if (pool->FilesDispatched > 0 && pool->FilesDispatched > limit / 2) return;
  const uint32_t before = pool->Dispatched;
  const uint32_t filesBefore = pool->FilesDispatched;
  // The files in progress of one refill are created under one holding of the interrupts, taken
  // only when there is a file to create.
  bool holding = false;
  while (pool->FilesDispatched < limit && (pool->FilesDispatched == 0 || BytesBehindFirst() < BytesAhead)) {
    // Folder entries take no worker but a place in the queue each.
    if (pool->Dispatched == pool->Ahead.Count && (pool->Ahead.Count == QueueSize || !ReadNextJob(current))) break;
    Job* job = pool->Ahead[pool->Dispatched];
    if (pool->FilesDispatched > 0 && BytesBehindFirst() + job->Header.UncompressedSize > BytesAhead) break;
    if (!Dispatchable(pool->Dispatched)) break;
    // With files overwritten unasked the pass has no use for what is there.
    job->LooksAhead = !job->FolderEntry && !OverwritesUnasked() && DestinationUntouchedBefore(pool->Dispatched);
    if (!holding && !job->FolderEntry) {
      HoldInterrupts();
      holding = true;
    }
    if (!Dispatch(job)) break;
  }
  if (holding) ReleaseInterrupts();
  if (pool->FilesDispatched == filesBefore) return;
  {
    Held hold(pool);
    for (uint32_t i = before; i < pool->Dispatched; ++i) {
      if (!pool->Ahead[i]->FolderEntry) pool->Work.PushBack(pool->Ahead[i]);
    }
  }
  if (pool->FilesDispatched - filesBefore == 1) {
    pthread_cond_signal(&pool->WorkReady);
  } else {
    pthread_cond_broadcast(&pool->WorkReady);
  }
}

void WaitUntilDone(Job* job) {
  Held hold(pool);
  pool->Awaited = job;
  while (!job->Done) pthread_cond_wait(&pool->JobDone, &pool->Lock);
  pool->Awaited = nullptr;
}

// Waits for the job of the current entry, showing how far its output got every 50 ms, as the
// entry's own writes would.
void AwaitShowingProgress(Job* job) {
  constexpr long StepNanoseconds = 50000000;
  uint32_t shown = 0;
  Held hold(pool);
  pool->Awaited = job;
  while (!job->Done) {
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += StepNanoseconds;
    if (until.tv_nsec >= 1000000000) {
      until.tv_nsec -= 1000000000;
      ++until.tv_sec;
    }
    pthread_cond_timedwait(&pool->JobDone, &pool->Lock, &until);
    const uint32_t written = job->Written.load(std::memory_order_relaxed);
    if (!job->Done && written != shown) {
      shown = written;
      ShowProgress(written, job->Header.UncompressedSize);
    }
  }
  pool->Awaited = nullptr;
}

// Stops a dispatched job and removes its file in progress; the job can be dispatched again. A
// folder made for it stays on record.
void Recall(Job* job) {
  if (job->FolderEntry) {
    job->Dispatched = false;
    job->Done = false;
    --pool->Dispatched;
    return;
  }
  job->Cancelled.store(true, std::memory_order_relaxed);
  WaitUntilDone(job);
  if (!job->Closed) CloseHandle(job->Output);
  DeleteFileA(job->Temporary.c_str());
  job->Output = InvalidHandleValue;
  job->Temporary.Clear();
  job->Dispatched = false;
  job->Done = false;
  job->Stopped = false;
  job->Closed = false;
  job->CloseError = 0;
  job->Cancelled.store(false, std::memory_order_relaxed);
  job->LooksAhead = false;
  job->Seen = DestinationSeen::Unknown;
  --pool->Dispatched;
  --pool->FilesDispatched;
  pool->BytesDispatched -= job->Header.UncompressedSize;
}

void RecallAll() {
  // Cancelled all at once, so that none waits behind another's decoding.
  for (uint32_t i = 0; i < pool->Dispatched; ++i) pool->Ahead[i]->Cancelled.store(true, std::memory_order_relaxed);
  for (uint32_t i = pool->Dispatched; i > 0; --i) Recall(pool->Ahead[i - 1]);
}

void DropFront() {
  Job* job = pool->Ahead.Front();
  if (job->Dispatched) Recall(job);
  pool->Ahead.PopFront();
  Unmake(job);
}

void StartPool() {
  pool = Make<Pool>();
  pool->Archive = ArchiveHandle;
  pool->Threads = ExtractionThreads();
  pthread_mutex_init(&pool->Lock, nullptr);
  pthread_cond_init(&pool->WorkReady, nullptr);
  pthread_cond_init(&pool->JobDone, nullptr);
  pool->ReaderEnded = !OpenArchiveEntries(&pool->Reader);
  // A thread that cannot be had leaves fewer workers; with none, nothing is dispatched.
  while (pool->Started < pool->Threads &&
         pthread_create(&pool->Workers[pool->Started], nullptr, RunWorker, pool) == 0) {
    ++pool->Started;
  }
  if (pool->Started == 0) pool->Threads = 0;
}

bool SameKeys(const ZipKeyState& a, const ZipKeyState& b) {
  return a.Key0 == b.Key0 && a.Key1 == b.Key1 && a.Key2 == b.Key2;
}

}  // namespace

bool DecodingAhead(WalkContext& walk) {
  if (!pool && ExtractionThreads() <= 1) return false;
  const WalkPlace place = SaveWalkPlace(walk);
  if (!pool) StartPool();
  while (pool->Ahead.Count > 0 && pool->Ahead.Front()->Ordinal < walk.EntryOrdinal) DropFront();
  TopUp(walk.EntryOrdinal);
  RestoreWalkPlace(place);
  if (pool->Ahead.Count == 0) return false;
  Job* job = pool->Ahead.Front();
  return job->Ordinal == walk.EntryOrdinal && job->Dispatched;
}

bool TakeDecodedEntry(WalkContext& walk, DecodedEntry* decoded) {
  Job* job = pool->Ahead.Front();
  AwaitShowingProgress(job);
  const bool usable = job->WriteError == 0 && !job->Stopped && job->Destination.size() == walk.DestinationPath.size() &&
                      job->Destination.Equals(walk.DestinationPath.c_str()) &&
                      (!job->Encrypted || SameKeys(job->Keys, KeysOfPassword(Password.c_str(), Password.size())));
  if (!usable) {
    RecallAll();
    return false;
  }
  decoded->CloseError = job->CloseError;
  decoded->Temporary = job->Temporary;
  decoded->Result = job->Result;
  decoded->Progress.Done = job->ProgressDone;
  decoded->Progress.Total = job->Header.UncompressedSize;
  --pool->Dispatched;
  --pool->FilesDispatched;
  pool->BytesDispatched -= job->Header.UncompressedSize;
  pool->Ahead.PopFront();
  Unmake(job);
  return true;
}

DestinationSeen DestinationAhead(const WalkContext& walk) {
  if (!pool) return DestinationSeen::Unknown;
  for (uint32_t i = 0; i < pool->Dispatched; ++i) {
    const Job* job = pool->Ahead[i];
    if (job->Ordinal != walk.EntryOrdinal) continue;
    if (!job->LooksAhead || job->Destination.size() != walk.DestinationPath.size() ||
        !job->Destination.Equals(walk.DestinationPath.c_str())) {
      return DestinationSeen::Unknown;
    }
    return job->Seen;
  }
  return DestinationSeen::Unknown;
}

void KeepFoldersMadeAhead(int32_t ordinal) {
  if (!pool) return;
  uint32_t left = 0;
  for (uint32_t i = 0; i < pool->FolderCount; ++i) {
    FolderAhead& folder = pool->Folders[i];
    if (folder.Ordinal <= ordinal) {
      SettleFolderAhead(folder.Token, true);
    } else {
      pool->Folders[left++] = folder;
    }
  }
  pool->FolderCount = left;
}

void EndParallelExtraction() {
  if (!pool) return;
  RecallAll();
  while (pool->Ahead.Count > 0) DropFront();
  // The deepest were made last.
  for (uint32_t i = pool->FolderCount; i > 0; --i) SettleFolderAhead(pool->Folders[i - 1].Token, false);
  pool->FolderCount = 0;
  {
    Held hold(pool);
    pool->Stopping = true;
  }
  pthread_cond_broadcast(&pool->WorkReady);
  for (uint32_t i = 0; i < pool->Started; ++i) pthread_join(pool->Workers[i], nullptr);
  pthread_cond_destroy(&pool->JobDone);
  pthread_cond_destroy(&pool->WorkReady);
  pthread_mutex_destroy(&pool->Lock);
  CloseArchiveEntries(&pool->Reader);
  Unmake(pool);
  pool = nullptr;
}

}  // namespace sfx
