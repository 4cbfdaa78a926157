// Test helper: writes Deflate bit streams by hand, and runs the decoder over a stream held in
// memory files, recording what it writes.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "inflate/SFXinflt.h"
#include "integrity/crc32.h"
#include "platform/posix/test_hooks.h"

namespace sfx::test {

// Fields go in least significant bit first; Huffman codes most significant bit first.
class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1);
    return *this;
  }
  BitWriter& Code(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
    return *this;
  }
  BitWriter& Align() {
    while (bitCount_ != 0) PutBit(0);
    return *this;
  }
  BitWriter& Bytes(const std::vector<uint8_t>& bytes) {
    Align();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Block header: last-block flag, then the type.
  BitWriter& Header(bool last, int type) { return Bits(last, 1).Bits(type, 2); }
  BitWriter& Stored(bool last, const std::vector<uint8_t>& data) {
    Header(last, 0).Align();
    Bits(static_cast<uint32_t>(data.size()), 16).Bits(~static_cast<uint32_t>(data.size()) & 0xFFFF, 16);
    return Bytes(data);
  }
  // Fixed-code symbols (RFC 1951 3.2.6).
  BitWriter& FixedLiteral(int symbol) {
    if (symbol < 144) return Code(0x30 + symbol, 8);
    if (symbol < 256) return Code(0x190 + symbol - 144, 9);
    if (symbol < 280) return Code(symbol - 256, 7);
    return Code(0xC0 + symbol - 280, 8);
  }
  BitWriter& FixedDistance(int symbol) { return Code(symbol, 5); }

  std::vector<uint8_t> Finish() {
    std::vector<uint8_t> out = bytes_;
    if (bitCount_) out.push_back(current_);
    return out;
  }

 private:
  void PutBit(uint32_t bit) {
    current_ = static_cast<uint8_t>(current_ | bit << bitCount_);
    if (++bitCount_ == 8) {
      bytes_.push_back(current_);
      current_ = 0;
      bitCount_ = 0;
    }
  }
  std::vector<uint8_t> bytes_;
  uint8_t current_ = 0;
  int bitCount_ = 0;
};

// Canonical codes for code lengths (RFC 1951 3.2.2), as the encoder assigns them.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int counts[16] = {};
  for (int l : lengths) ++counts[l];
  counts[0] = 0;
  uint32_t next[16] = {};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; ++bits) {
    code = (code + counts[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// What one run of InflateEntry did.
struct InflateRun {
  std::vector<uint8_t> output;
  uint32_t crc = 0;                     // complemented RunningCrc
  std::vector<uint32_t> writeSizes;     // count asked of each write, in order
  std::vector<int64_t> inputAtWrite;    // archive position at each write
  int64_t inputConsumed = 0;            // archive position at the end
  int32_t bytesRemaining = 0;           // BytesRemaining at the end
};

namespace detail {
inline InflateRun* activeRun = nullptr;
inline int archiveFd = -1;
inline ssize_t (*writeBehaviour)(int, const void*, size_t) = nullptr;
inline ssize_t RecordingWrite(int fd, const void* buffer, size_t count) {
  if (activeRun) {
    activeRun->writeSizes.push_back(static_cast<uint32_t>(count));
    activeRun->inputAtWrite.push_back(lseek(archiveFd, 0, SEEK_CUR));
  }
  return writeBehaviour ? writeBehaviour(fd, buffer, count) : write(fd, buffer, count);
}
}  // namespace detail

// Decodes `archive` from `offset`, with `compressedSize` in BytesRemaining. `writeBehaviour`
// stands in for write(2) when given (to fail or shorten writes). Needs CrcTable built.
inline InflateRun RunInflate(const std::vector<uint8_t>& archive, int32_t compressedSize, uint16_t flags = 0,
                             ssize_t (*writeBehaviour)(int, const void*, size_t) = nullptr,
                             size_t offset = 0) {
  InflateRun run;
  int in = memfd_create("archive", 0);
  int out = memfd_create("output", 0);
  if (!archive.empty() && write(in, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size())) {
    return run;
  }
  lseek(in, static_cast<off_t>(offset), SEEK_SET);
  ArchiveHandle = FileHandle(in);
  OutputHandle = FileHandle(out);
  LocalHeader = {};
  LocalHeader.Flags = flags;
  BytesRemaining = compressedSize;
  RunningCrc = 0xFFFFFFFFu;
  detail::activeRun = &run;
  detail::archiveFd = in;
  detail::writeBehaviour = writeBehaviour;
  testhooks::SetWriteHook(detail::RecordingWrite);
  InflateEntry();
  testhooks::SetWriteHook(nullptr);
  detail::activeRun = nullptr;
  run.crc = RunningCrc ^ 0xFFFFFFFFu;
  run.bytesRemaining = BytesRemaining;
  run.inputConsumed = lseek(in, 0, SEEK_CUR);
  off_t size = lseek(out, 0, SEEK_END);
  run.output.resize(static_cast<size_t>(size));
  if (size > 0) {
    ssize_t got = pread(out, run.output.data(), run.output.size(), 0);
    run.output.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(in);
  close(out);
  return run;
}

inline InflateRun RunInflate(const std::vector<uint8_t>& stream) {
  return RunInflate(stream, static_cast<int32_t>(stream.size()));
}

}  // namespace sfx::test
