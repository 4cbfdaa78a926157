#include "archive/parallel_extract.h"

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/catalogue.h"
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

constexpr uint32_t JobsPerThread = 3;
constexpr uint64_t BytesAhead = uint64_t{64} << 20;

// One entry of the archive from the current one on, as the pool's own reader found it.
struct Job {
  int32_t Ordinal;  // its place in the walk
  LocalHeaderRecord Header;
  int64_t DataPosition;
  bool Decodable;   // a file entry the pass extracts: not a folder, a link, or refused
  bool Encrypted;
  Text Destination;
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
  uint32_t ProgressDone;
};

struct Pool {
  FileHandle Archive;
  uint32_t Threads;
  ArchiveEntries Reader;
  bool ReaderEnded;
  std::deque<Job*> Ahead;  // by ordinal; the dispatched ones come first
  size_t Dispatched;
  uint64_t BytesDispatched;
  Text KnownFolder;        // the last destination folder found to exist
  std::mutex Lock;
  std::condition_variable WorkReady;
  std::condition_variable JobDone;
  std::deque<Job*> Work;   // dispatched and not yet taken by a worker
  bool Stopping;
  std::vector<std::thread> Workers;
};

Pool* pool = nullptr;

// A worker's entry: the EntryState the decoder sees, and where its next read begins.
struct WorkerEntry {
  EntryState Entry;
  int64_t Position;
  Job* Owner;
};

WorkerEntry& WorkerOf(EntryState& entry) { return *reinterpret_cast<WorkerEntry*>(&entry); }

uint32_t ReadJobInput(EntryState& entry, void* buffer, uint32_t count) {
  WorkerEntry& worker = WorkerOf(entry);
  uint32_t got = 0;
  ReadFileAt(entry.ArchiveHandle, buffer, count, worker.Position, &got);
  worker.Position += got;
  return got;
}

uint32_t WriteJobOutput(EntryState& entry, const void* buffer, uint32_t count) {
  Job& job = *WorkerOf(entry).Owner;
  if (job.Cancelled.load(std::memory_order_relaxed)) {
    job.Stopped = true;
    return 0;
  }
  return FileEntryStreams.Write(entry, buffer, count);
}

void Decode(InflateState& decoder, Job& job, FileHandle archive) {
  static_assert(offsetof(WorkerEntry, Entry) == 0, "the decoder's entry leads its worker entry");
  WorkerEntry worker{};
  ZipKeyState keys = job.Keys;
  worker.Entry = EntryState{archive, job.Header, 0, job.Output, 0, &keys, {ReadJobInput, WriteJobOutput},
                            0, false, NoOutputLimit, 0};
  worker.Position = job.DataPosition;
  worker.Owner = &job;
  if (job.Encrypted) {
    // The keys take the encryption header as the password step's check does.
    uint8_t header[EncryptionHeaderSize];
    uint32_t got = 0;
    ReadFileAt(archive, header, EncryptionHeaderSize, worker.Position, &got);
    DecryptBuffer(keys, header, static_cast<int32_t>(got));
    worker.Position += EncryptionHeaderSize;
  }
  job.Result = DecodeEntryData(decoder, worker.Entry);
  job.WriteError = worker.Entry.WriteError;
  job.ProgressDone = job.Header.UncompressedSize - worker.Entry.OutputAllowance;
}

void RunWorker(Pool* p) {
  BecomeWorkerThread();
  InflateState* decoder = new InflateState();
  for (;;) {
    Job* job;
    {
      std::unique_lock<std::mutex> hold(p->Lock);
      p->WorkReady.wait(hold, [p] { return p->Stopping || !p->Work.empty(); });
      if (p->Work.empty()) break;
      job = p->Work.front();
      p->Work.pop_front();
    }
    if (!job->Cancelled.load(std::memory_order_relaxed)) Decode(*decoder, *job, p->Archive);
    {
      std::lock_guard<std::mutex> hold(p->Lock);
      job->Done = true;
    }
    p->JobDone.notify_all();
  }
  ReleaseInflateBuffers(*decoder);
  delete decoder;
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

bool ReadNextJob() {
  if (pool->ReaderEnded) return false;
  ArchiveEntries& reader = pool->Reader;
  if (NextArchiveEntry(&reader) != EntryRead::Entry) {
    pool->ReaderEnded = true;
    return false;
  }
  Job* job = new Job();
  job->Ordinal = static_cast<int32_t>(reader.EntriesRead) - 1;
  job->Header = LocalHeader;
  job->DataPosition = reader.Base + reader.Listed.LocalOffset + static_cast<int64_t>(local::Size) +
                      LocalHeader.NameLength + LocalHeader.ExtraLength;
  job->Output = InvalidHandleValue;
  Text name = NameAsWritten(reader.Name, static_cast<uint16_t>(reader.NameLength), reader.Listed.Flags, StubNameRules);
  const bool link = config::SymbolicLinks && IsSymbolicLinkEntry(reader.Listed);
  job->Decodable = NameVerdict(name, StubNameRules) == Verdict::Accepted && !IsFolderEntry(name) && !link &&
                   MethodVerdict(name, LocalHeader.Flags, LocalHeader.Method) == Verdict::Accepted;
  job->Encrypted = NeedsUnlocking(name, LocalHeader.Flags);
  if (job->Decodable) job->Destination = DestinationOf(name, reader.Listed.Flags);
  pool->Ahead.push_back(job);
  return true;
}

bool FolderExists(const Text& destination) {
  const Text folder = FolderOf(destination);
  if (folder.Equals(pool->KnownFolder.c_str()) && folder.size() == pool->KnownFolder.size()) return true;
  if (!IsFolder(folder)) return false;
  pool->KnownFolder = folder;
  return true;
}

// Hands `job` to the workers when it can be decoded now; false otherwise.
bool Dispatch(Job* job) {
  if (!job->Decodable || (job->Encrypted && Password.empty()) || !FolderExists(job->Destination)) return false;
  uint32_t error = 0;
  job->Output = CreateFileInProgress(job->Destination, &job->Temporary, &error);
  if (job->Output == InvalidHandleValue) return false;
  if (job->Encrypted) job->Keys = KeysOfPassword(Password.c_str(), Password.size());
  job->Dispatched = true;
  ++pool->Dispatched;
  pool->BytesDispatched += job->Header.UncompressedSize;
  {
    std::lock_guard<std::mutex> hold(pool->Lock);
    pool->Work.push_back(job);
  }
  pool->WorkReady.notify_one();
  return true;
}

void TopUp() {
  const size_t limit = static_cast<size_t>(pool->Threads) * JobsPerThread;
  while (pool->Dispatched < limit && (pool->Dispatched == 0 || pool->BytesDispatched < BytesAhead)) {
    if (pool->Dispatched == pool->Ahead.size() && !ReadNextJob()) return;
    Job* job = pool->Ahead[pool->Dispatched];
    if (pool->Dispatched > 0 && pool->BytesDispatched + job->Header.UncompressedSize > BytesAhead) return;
    if (!Dispatch(job)) return;
  }
}

void WaitUntilDone(Job* job) {
  std::unique_lock<std::mutex> hold(pool->Lock);
  pool->JobDone.wait(hold, [job] { return job->Done; });
}

// Stops a dispatched job and removes its file in progress; the job can be dispatched again.
void Recall(Job* job) {
  job->Cancelled.store(true, std::memory_order_relaxed);
  WaitUntilDone(job);
  CloseHandle(job->Output);
  DeleteFileA(job->Temporary.c_str());
  job->Output = InvalidHandleValue;
  job->Temporary.Clear();
  job->Dispatched = false;
  job->Done = false;
  job->Stopped = false;
  job->Cancelled.store(false, std::memory_order_relaxed);
  --pool->Dispatched;
  pool->BytesDispatched -= job->Header.UncompressedSize;
}

void RecallAll() {
  // Cancelled all at once, so that none waits behind another's decoding.
  for (size_t i = 0; i < pool->Dispatched; ++i) pool->Ahead[i]->Cancelled.store(true, std::memory_order_relaxed);
  for (size_t i = pool->Dispatched; i > 0; --i) Recall(pool->Ahead[i - 1]);
}

void DropFront() {
  Job* job = pool->Ahead.front();
  if (job->Dispatched) Recall(job);
  pool->Ahead.pop_front();
  delete job;
}

void StartPool() {
  pool = new Pool();
  pool->Archive = ArchiveHandle;
  pool->Threads = ExtractionThreads();
  pool->ReaderEnded = !OpenArchiveEntries(&pool->Reader);
  for (uint32_t i = 0; i < pool->Threads; ++i) pool->Workers.emplace_back(RunWorker, pool);
}

bool SameKeys(const ZipKeyState& a, const ZipKeyState& b) {
  return a.Key0 == b.Key0 && a.Key1 == b.Key1 && a.Key2 == b.Key2;
}

}  // namespace

bool TakeDecodedEntry(WalkContext& walk, DecodedEntry* decoded) {
  if (!pool && ExtractionThreads() <= 1) return false;
  const WalkPlace place = SaveWalkPlace(walk);
  if (!pool) StartPool();
  while (!pool->Ahead.empty() && pool->Ahead.front()->Ordinal < walk.EntryOrdinal) DropFront();
  TopUp();
  RestoreWalkPlace(place);
  if (pool->Ahead.empty()) return false;
  Job* job = pool->Ahead.front();
  if (job->Ordinal != walk.EntryOrdinal || !job->Dispatched) return false;
  WaitUntilDone(job);
  const bool usable = job->WriteError == 0 && !job->Stopped && job->Destination.size() == walk.DestinationPath.size() &&
                      job->Destination.Equals(walk.DestinationPath.c_str()) &&
                      (!job->Encrypted || SameKeys(job->Keys, KeysOfPassword(Password.c_str(), Password.size())));
  if (!usable) {
    RecallAll();
    return false;
  }
  decoded->Output = job->Output;
  decoded->Temporary = job->Temporary;
  decoded->Result = job->Result;
  decoded->Progress.Done = job->ProgressDone;
  decoded->Progress.Total = job->Header.UncompressedSize;
  --pool->Dispatched;
  pool->BytesDispatched -= job->Header.UncompressedSize;
  pool->Ahead.pop_front();
  delete job;
  return true;
}

void EndParallelExtraction() {
  if (!pool) return;
  RecallAll();
  while (!pool->Ahead.empty()) DropFront();
  {
    std::lock_guard<std::mutex> hold(pool->Lock);
    pool->Stopping = true;
  }
  pool->WorkReady.notify_all();
  for (std::thread& worker : pool->Workers) worker.join();
  CloseArchiveEntries(&pool->Reader);
  delete pool;
  pool = nullptr;
}

}  // namespace sfx
