// Feeds arbitrary bytes to the decoder, optionally enciphered under a password chosen by the
// first bytes. Every input is decoded twice, with the fast paths and with the exact paths only,
// which must agree in every effect; wherever zlib decodes the stream to its end, the output must
// also be zlib's.
//
// Input layout: byte 0 holds options (bit 0: encipher the stream; bit 1: the archive ends 10
// bytes before the declared compressed size; bit 2: the declared uncompressed size is the
// stream's own size, which many streams inflate past, instead of unbounded; bit 3: the fast path
// runs its portable variant even where the BMI2 one would run; bit 4: it settles after each
// symbol in every block, as the Windows stub's does); with bit 0, byte 1
// gives the password length (1 to 16) and the password follows. The rest is the raw Deflate
// stream.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inflate/SFXinflt.h"
#include "inflate/inflate_fast.h"
#include "inflate/inflate_state.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"

namespace {

int archiveFd = -1;
int outputFd = -1;
constexpr size_t OutputCap = 8u << 20;
// The header CRC of every entry: output that passed the declared size leaves exactly this in
// RunningCrc.
constexpr uint32_t DeclaredCrc = 0x5A5A5A5Au;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  std::vector<uint8_t> output;
  uint32_t crc;
  int32_t bytesRemaining;
  off_t consumed;
};

Outcome Decode(const std::vector<uint8_t>& archive, int32_t declaredSize, uint32_t outputLimit, bool encrypted,
               const char* password, int32_t passwordLength, bool fastPath, uint8_t options) {
  lseek(archiveFd, 0, SEEK_SET);
  Check(ftruncate(outputFd, 0) == 0);
  lseek(outputFd, 0, SEEK_SET);
  if (encrypted) sfx::InitKeys(password, passwordLength);
  sfx::ArchiveHandle = sfx::FileHandle(archiveFd);
  sfx::OutputHandle = sfx::FileHandle(outputFd);
  sfx::LocalHeader = {};
  sfx::LocalHeader.Flags = encrypted ? sfx::FlagEncrypted : 0;
  sfx::LocalHeader.UncompressedSize = outputLimit;
  sfx::LocalHeader.Crc32 = DeclaredCrc;
  sfx::BytesRemaining = declaredSize;
  sfx::RunningCrc = 0xFFFFFFFFu;
  const bool bmi2 = sfx::InflateBmi2;
  sfx::InflateFastPath = fastPath;
  sfx::InflateBmi2 = bmi2 && !(options & 8);
  sfx::InflateSettleEachSymbol = (options & 16) != 0;
  sfx::InflateEntry();
  sfx::InflateFastPath = true;
  sfx::InflateBmi2 = bmi2;
  sfx::InflateSettleEachSymbol = false;

  Outcome outcome;
  off_t size = lseek(outputFd, 0, SEEK_END);
  outcome.output.resize(static_cast<size_t>(size));
  if (size > 0) Check(pread(outputFd, outcome.output.data(), outcome.output.size(), 0) == size);
  outcome.crc = sfx::RunningCrc;
  outcome.bytesRemaining = sfx::BytesRemaining;
  outcome.consumed = lseek(archiveFd, 0, SEEK_CUR);
  Check(outcome.consumed <= static_cast<off_t>(archive.size()));
  Check(outcome.output.size() <= outputLimit);
  const bool passed = outcome.crc == DeclaredCrc && outcome.output.size() == outputLimit;
  Check(passed || outcome.crc == (crc32(0, outcome.output.data(), static_cast<uInt>(outcome.output.size())) ^ 0xFFFFFFFFu));
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  archiveFd = memfd_create("archive", 0);
  outputFd = memfd_create("output", 0);
  sfx::AllocateCrcTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  size_t at = 1;
  const char* password = nullptr;
  int32_t passwordLength = 0;
  if (options & 1) {
    if (size < 2) return 0;
    passwordLength = 1 + data[1] % 16;
    at = 2;
    if (size < at + static_cast<size_t>(passwordLength)) return 0;
    password = reinterpret_cast<const char*>(data + at);
    at += static_cast<size_t>(passwordLength);
  }
  const std::vector<uint8_t> plain(data + at, data + size);

  std::vector<uint8_t> archive = plain;
  if (password) {
    sfx::InitKeys(password, passwordLength);
    for (uint8_t& b : archive) {
      const uint8_t p = b;
      b = p ^ sfx::DecryptByte();
      sfx::UpdateKeys(p);
    }
  }
  Check(ftruncate(archiveFd, 0) == 0);
  if (!archive.empty()) {
    Check(pwrite(archiveFd, archive.data(), archive.size(), 0) == static_cast<ssize_t>(archive.size()));
  }
  const int32_t declared = static_cast<int32_t>(archive.size()) + ((options & 2) ? 10 : 0);

  const uint32_t limit = (options & 4) ? static_cast<uint32_t>(plain.size()) : 0xFFFFFFFFu;
  const Outcome fast = Decode(archive, declared, limit, password != nullptr, password, passwordLength, true, options);
  const Outcome exact = Decode(archive, declared, limit, password != nullptr, password, passwordLength, false, 0);
  Check(fast.output == exact.output);
  Check(fast.crc == exact.crc);
  // Once a write has been refused the entry has failed: the paths may stop a few symbols apart
  // inside the chunk, which changes no read and no write.
  const bool stopped = fast.crc == DeclaredCrc && fast.output.size() == limit;
  Check(stopped || fast.bytesRemaining == exact.bytesRemaining);
  Check(fast.consumed == exact.consumed);

  static std::vector<uint8_t> theirs(OutputCap);
  z_stream z{};
  Check(inflateInit2(&z, -15) == Z_OK);
  z.next_in = const_cast<uint8_t*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = theirs.data();
  z.avail_out = static_cast<uInt>(theirs.size());
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (result == Z_STREAM_END) {
    const size_t expected = z.total_out < limit ? z.total_out : limit;
    Check(fast.output.size() == expected &&
          (fast.output.empty() || std::memcmp(fast.output.data(), theirs.data(), fast.output.size()) == 0));
  }
  return 0;
}
