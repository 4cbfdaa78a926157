// Test helper: entry I/O on memory (EntryIo replaced), and a run of the decoder over an archive
// held in memory that records every read and write it makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "inflate/SFXinflt.h"
#include "inflate/entry_io.h"
#include "integrity/zipcrypto.h"

namespace sfx::test {

// An archive being read from `position` and the output written so far, with the size of each
// write and how far the archive had been read when it was made. Writes take at most
// `writeBudget` bytes in all, then none: a disk that fills up.
struct MemoryStreams {
  std::vector<uint8_t> archive;
  size_t position = 0;
  std::vector<uint8_t> output;
  std::vector<uint32_t> writeSizes;
  std::vector<int64_t> inputAtWrite;
  size_t writeBudget = std::numeric_limits<size_t>::max();
};

namespace detail {
inline MemoryStreams* active = nullptr;
inline uint32_t Read(EntryState&, void* buffer, uint32_t count) {
  MemoryStreams& s = *active;
  const size_t n = s.position >= s.archive.size() ? 0 : std::min<size_t>(count, s.archive.size() - s.position);
  if (n) std::memcpy(buffer, s.archive.data() + s.position, n);
  s.position += n;
  return static_cast<uint32_t>(n);
}
inline uint32_t Write(EntryState&, const void* buffer, uint32_t count) {
  MemoryStreams& s = *active;
  s.writeSizes.push_back(count);
  s.inputAtWrite.push_back(static_cast<int64_t>(s.position));
  const size_t n = std::min<size_t>(count, s.writeBudget);
  s.writeBudget -= n;
  const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
  s.output.insert(s.output.end(), bytes, bytes + n);
  return static_cast<uint32_t>(n);
}
}  // namespace detail

// Entry I/O goes to `streams` while this lives.
class UseMemoryStreams {
 public:
  explicit UseMemoryStreams(MemoryStreams& streams) {
    detail::active = &streams;
    EntryIo = {detail::Read, detail::Write};
  }
  ~UseMemoryStreams() {
    EntryIo = FileEntryStreams;
    detail::active = nullptr;
  }
  UseMemoryStreams(const UseMemoryStreams&) = delete;
  UseMemoryStreams& operator=(const UseMemoryStreams&) = delete;
};

// `plain` enciphered as an encoder does, with keys made from `password` (NUL-terminated). Changes
// ZipKeys.
inline std::vector<uint8_t> Enciphered(const std::vector<uint8_t>& plain, const char* password) {
  InitKeys(password, static_cast<int32_t>(std::strlen(password)));
  std::vector<uint8_t> out(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    out[i] = plain[i] ^ DecryptByte();
    UpdateKeys(plain[i]);
  }
  return out;
}

// What one run of InflateEntry did.
struct InflateRun {
  std::vector<uint8_t> output;
  uint32_t crc = 0;                   // complemented RunningCrc
  std::vector<uint32_t> writeSizes;   // count asked of each write, in order
  std::vector<int64_t> inputAtWrite;  // archive position at each write
  int64_t inputConsumed = 0;          // archive position at the end
  int32_t bytesRemaining = 0;         // BytesRemaining at the end
};

// Whether two runs had the same effects: the output, the CRC, the size of each write and how far
// the archive had been read at it, the input consumed and BytesRemaining at the end.
inline ::testing::AssertionResult SameEffects(const InflateRun& a, const InflateRun& b) {
  if (a.output != b.output) return ::testing::AssertionFailure() << "outputs differ";
  if (a.crc != b.crc) return ::testing::AssertionFailure() << "CRCs differ";
  if (a.writeSizes != b.writeSizes) return ::testing::AssertionFailure() << "write sizes differ";
  if (a.inputAtWrite != b.inputAtWrite) return ::testing::AssertionFailure() << "input at the writes differs";
  if (a.inputConsumed != b.inputConsumed) {
    return ::testing::AssertionFailure() << "input consumed " << a.inputConsumed << " against " << b.inputConsumed;
  }
  if (a.bytesRemaining != b.bytesRemaining) {
    return ::testing::AssertionFailure() << "BytesRemaining " << a.bytesRemaining << " against " << b.bytesRemaining;
  }
  return ::testing::AssertionSuccess();
}

struct InflateSetup {
  int32_t compressedSize;
  uint16_t flags = 0;
  size_t offset = 0;  // where the entry's data begins in the archive
  uint32_t declaredSize = std::numeric_limits<uint32_t>::max();
  uint32_t declaredCrc = 0;
  size_t writeBudget = std::numeric_limits<size_t>::max();
};

// Decodes the entry `setup` describes. Needs CrcTable built; for an encrypted entry, ZipKeys
// as the password test left them.
inline InflateRun RunInflate(const std::vector<uint8_t>& archive, const InflateSetup& setup) {
  MemoryStreams streams;
  streams.archive = archive;
  streams.position = setup.offset;
  streams.writeBudget = setup.writeBudget;
  UseMemoryStreams use(streams);
  LocalHeader = {};
  LocalHeader.Flags = setup.flags;
  LocalHeader.UncompressedSize = setup.declaredSize;
  LocalHeader.Crc32 = setup.declaredCrc;
  BytesRemaining = setup.compressedSize;
  RunningCrc = 0xFFFFFFFFu;
  InflateEntry();
  InflateRun run;
  run.output = streams.output;
  run.crc = RunningCrc ^ 0xFFFFFFFFu;
  run.writeSizes = streams.writeSizes;
  run.inputAtWrite = streams.inputAtWrite;
  run.inputConsumed = static_cast<int64_t>(streams.position);
  run.bytesRemaining = BytesRemaining;
  return run;
}

inline InflateRun RunInflate(const std::vector<uint8_t>& archive, int32_t compressedSize) {
  return RunInflate(archive, InflateSetup{compressedSize});
}

inline InflateRun RunInflate(const std::vector<uint8_t>& stream) {
  return RunInflate(stream, static_cast<int32_t>(stream.size()));
}

}  // namespace sfx::test
