// Throughput of the decoder, CRC-32 and decryption next to zlib and libdeflate, on a corpus
// generated at start. The contenders of a case take turns, one run each per round, timed in
// thread CPU time. Each throughput is the best of its runs; each ratio is ours over the peer's
// (above 1: we are faster), taken within each round and reported as the median over the rounds,
// so that a change in the machine's load between rounds moves no ratio. The count of rounds is
// printed with each case.
//
//   sfx_bench [seconds-per-case [case]]    case: run only the cases whose name contains it
//
// With SFX_BENCH_PROFILE=N in the environment only contender N of each case runs (0 ours, 1
// zlib, 2 libdeflate), for the case's time, and nothing is compared: a profiler attached to the
// run (perf record) then sees that contender's work alone; the table shows only its count of runs.
#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "inflate/SFXinflt.h"
#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"

namespace {

using Bytes = std::vector<uint8_t>;

double secondsPerCase = 1.0;
const char* caseFilter = "";

bool Selected(const char* name) { return std::strstr(name, caseFilter) != nullptr; }
constexpr size_t Chunk = 32768;

// Words drawn with a skewed (Zipf-like) distribution, in sentences and lines: compresses about
// as ordinary prose does.
Bytes Text(size_t size) {
  std::mt19937 rng(1);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    int length = 2 + static_cast<int>(rng() % 8);
    for (int k = 0; k < length; ++k) w += static_cast<char>('a' + (rng() % 26));
    words.push_back(w);
  }
  Bytes out;
  int column = 0;
  while (out.size() < size) {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    const std::string& w = words[static_cast<size_t>(u * u * u * words.size())];
    out.insert(out.end(), w.begin(), w.end());
    column += static_cast<int>(w.size()) + 1;
    uint32_t r = rng() % 16;
    out.push_back(r == 0 ? '.' : r == 1 ? ',' : ' ');
    if (column > 70) {
      out.push_back('\n');
      column = 0;
    }
  }
  out.resize(size);
  return out;
}

// Machine-code-like records: opcodes, addresses, small constants, zero runs, some noise.
Bytes Binary(size_t size) {
  std::mt19937 rng(2);
  Bytes out;
  uint32_t address = 0x401000;
  const uint8_t opcodes[] = {0x8B, 0x89, 0xE8, 0x48, 0x83, 0xC3, 0x55, 0x5D, 0xFF, 0x0F};
  while (out.size() < size) {
    switch (rng() % 6) {
      case 0:
      case 1:
        out.push_back(opcodes[rng() % 10]);
        out.push_back(static_cast<uint8_t>(0xC0 + rng() % 16));
        break;
      case 2:
        address += rng() % 256;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(address >> (8 * i)));
        break;
      case 3: out.insert(out.end(), rng() % 16, 0); break;
      case 4: out.push_back(static_cast<uint8_t>(rng() % 32)); break;
      default: out.push_back(static_cast<uint8_t>(rng())); break;
    }
  }
  out.resize(size);
  return out;
}

Bytes ZlibDeflate(const Bytes& in, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// CPU time of this thread: the machine is shared, and time spent waiting for a core is not
// the code's.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Best throughputs of the contenders, in MB/s of `bytes`, and the median over the rounds of the
// first contender's throughput over each other's in the same round. They take turns, one run
// each per round, so that a change in the machine's load weighs on all of them alike.
struct Rates {
  std::vector<double> Best;
  std::vector<double> MedianRatio;  // [i]: first over contender i (1 for i = 0)
  size_t Rounds;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

Rates Measure(size_t bytes, const std::vector<std::function<void()>>& runs) {
  if (const char* profiled = std::getenv("SFX_BENCH_PROFILE")) {
    const auto& run = runs.at(static_cast<size_t>(std::atoi(profiled)));
    const double start = ThreadSeconds();
    size_t rounds = 0;
    for (; ThreadSeconds() - start < secondsPerCase * static_cast<double>(runs.size()); ++rounds) run();
    return {std::vector<double>(runs.size(), 0), std::vector<double>(runs.size(), 0), rounds};
  }
  std::vector<double> best(runs.size(), 1e30);
  std::vector<std::vector<double>> ratios(runs.size());
  std::vector<double> times(runs.size());
  for (const auto& run : runs) run();
  const double start = ThreadSeconds();
  size_t rounds = 0;
  do {
    for (size_t i = 0; i < runs.size(); ++i) {
      const double t0 = ThreadSeconds();
      runs[i]();
      times[i] = ThreadSeconds() - t0;
      best[i] = std::min(best[i], times[i]);
    }
    for (size_t i = 0; i < runs.size(); ++i) ratios[i].push_back(times[i] / times[0]);
    ++rounds;
  } while (ThreadSeconds() - start < secondsPerCase * static_cast<double>(runs.size()) || rounds < 7);
  Rates rates;
  for (double t : best) rates.Best.push_back(static_cast<double>(bytes) / t / 1e6);
  for (const auto& r : ratios) rates.MedianRatio.push_back(Median(r));
  rates.Rounds = rounds;
  return rates;
}

void PrintRates(const char* name, const Rates& rates) {
  std::printf("%-28s %8.0f %8.0f %10.0f   %6.2f %10.2f %7zu\n", name, rates.Best[0], rates.Best[1], rates.Best[2],
              rates.MedianRatio[1], rates.MedianRatio[2], rates.Rounds);
}

std::string WriteTemp(const Bytes& data) {
  char path[] = "/tmp/sfx-bench-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) std::abort();
  close(fd);
  return path;
}

// An encrypted stream is deciphered with these keys, set before each run.
constexpr char Password[] = "password";

void StartKeys() { sfx::InitKeys(Password, static_cast<int32_t>(sizeof Password - 1)); }

Bytes Encipher(const Bytes& plain) {
  StartKeys();
  Bytes out(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    out[i] = plain[i] ^ sfx::DecryptByte();
    sfx::UpdateKeys(plain[i]);
  }
  return out;
}

uint32_t SfxDecode(int in, int out, int32_t size, bool encrypted, off_t offset = 0) {
  lseek(in, offset, SEEK_SET);
  if (encrypted) StartKeys();
  sfx::ArchiveHandle = sfx::FileHandle(in);
  sfx::OutputHandle = sfx::FileHandle(out);
  sfx::LocalHeader = {};
  sfx::LocalHeader.Flags = encrypted ? sfx::FlagEncrypted : 0;
  sfx::LocalHeader.UncompressedSize = 0xFFFFFFFFu;
  sfx::BytesRemaining = size;
  sfx::RunningCrc = 0xFFFFFFFFu;
  sfx::InflateEntry();
  return sfx::RunningCrc ^ 0xFFFFFFFFu;
}

// zlib as an extractor would use it: 32 KiB reads, each deciphered when the stream is
// encrypted, 32 KiB writes, crc32 over each write. The stream is the `compressedSize` bytes at
// `offset`.
uint32_t ZlibDecode(int in, int out, bool encrypted, off_t offset = 0, size_t compressedSize = SIZE_MAX) {
  static uint8_t input[Chunk], output[Chunk];
  lseek(in, offset, SEEK_SET);
  if (encrypted) StartKeys();
  z_stream z{};
  inflateInit2(&z, -15);
  uLong crc = crc32(0, nullptr, 0);
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (z.avail_in == 0) {
      ssize_t n = read(in, input, std::min(Chunk, compressedSize));
      if (n <= 0) break;
      compressedSize -= static_cast<size_t>(n);
      if (encrypted) sfx::DecryptBuffer(input, static_cast<int32_t>(n));
      z.next_in = input;
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = output;
    z.avail_out = Chunk;
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    size_t have = Chunk - z.avail_out;
    if (have && write(out, output, have) != static_cast<ssize_t>(have)) std::abort();
    crc = crc32(crc, output, static_cast<uInt>(have));
  }
  inflateEnd(&z);
  return static_cast<uint32_t>(crc);
}

// libdeflate works on whole buffers: read the file, decipher it when it is encrypted, decode it
// at once, write 32 KiB chunks.
uint32_t LibdeflateDecode(int in, int out, size_t compressedSize, size_t size, bool encrypted, off_t offset = 0) {
  static Bytes input, output;
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  input.resize(compressedSize);
  output.resize(size);
  if (pread(in, input.data(), compressedSize, offset) != static_cast<ssize_t>(compressedSize)) std::abort();
  if (encrypted) {
    StartKeys();
    sfx::DecryptBuffer(input.data(), static_cast<int32_t>(compressedSize));
  }
  size_t actual = 0;
  if (libdeflate_deflate_decompress(d, input.data(), compressedSize, output.data(), size, &actual) != 0) std::abort();
  uint32_t crc = 0;
  for (size_t at = 0; at < actual; at += Chunk) {
    size_t n = std::min(Chunk, actual - at);
    if (write(out, output.data() + at, n) != static_cast<ssize_t>(n)) std::abort();
    crc = libdeflate_crc32(crc, output.data() + at, n);
  }
  return crc;
}

// With `encrypted`, the stream is enciphered and every contender deciphers it as it reads.
void DecoderCase(const char* name, const Bytes& data, int level, bool encrypted = false) {
  if (!Selected(name)) return;
  const Bytes stream = ZlibDeflate(data, level);
  const std::string path = WriteTemp(encrypted ? Encipher(stream) : stream);
  int in = open(path.c_str(), O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  const uint32_t expected = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  if (SfxDecode(in, out, static_cast<int32_t>(stream.size()), encrypted) != expected ||
      ZlibDecode(in, out, encrypted) != expected ||
      LibdeflateDecode(in, out, stream.size(), data.size(), encrypted) != expected) {
    std::printf("%s: a decoder got a wrong CRC\n", name);
    std::exit(1);
  }
  PrintRates(name, Measure(data.size(), {[&] { SfxDecode(in, out, static_cast<int32_t>(stream.size()), encrypted); },
                                         [&] { ZlibDecode(in, out, encrypted); },
                                         [&] { LibdeflateDecode(in, out, stream.size(), data.size(), encrypted); }}));
  close(in);
  close(out);
  unlink(path.c_str());
}

// Many small entries, each its own stream of one dynamic block, where building the tables of
// each block and starting each entry weigh as much as decoding: `count` slices of 1-8 KiB of
// `data`, each compressed at `level`, stored one after another in one file.
void SmallEntriesCase(const char* name, const Bytes& data, int level, int count) {
  if (!Selected(name)) return;
  std::mt19937 rng(3);
  struct Entry {
    off_t offset;
    size_t compressedSize;
    size_t size;
    uint32_t crc;
  };
  std::vector<Entry> entries;
  Bytes file;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    const size_t size = 1024 + rng() % (7 * 1024 + 1);
    const size_t at = rng() % (data.size() - size);
    const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + size));
    const Bytes stream = ZlibDeflate(piece, level);
    entries.push_back({static_cast<off_t>(file.size()), stream.size(), size,
                       static_cast<uint32_t>(crc32(0, piece.data(), static_cast<uInt>(size)))});
    file.insert(file.end(), stream.begin(), stream.end());
    total += size;
  }
  const std::string path = WriteTemp(file);
  int in = open(path.c_str(), O_RDONLY);
  int out = open("/dev/null", O_WRONLY);
  for (const Entry& e : entries) {
    if (SfxDecode(in, out, static_cast<int32_t>(e.compressedSize), false, e.offset) != e.crc ||
        ZlibDecode(in, out, false, e.offset, e.compressedSize) != e.crc ||
        LibdeflateDecode(in, out, e.compressedSize, e.size, false, e.offset) != e.crc) {
      std::printf("%s: a decoder got a wrong CRC\n", name);
      std::exit(1);
    }
  }
  PrintRates(name, Measure(total, {[&] {
                                     for (const Entry& e : entries) {
                                       SfxDecode(in, out, static_cast<int32_t>(e.compressedSize), false, e.offset);
                                     }
                                   },
                                   [&] {
                                     for (const Entry& e : entries) ZlibDecode(in, out, false, e.offset, e.compressedSize);
                                   },
                                   [&] {
                                     for (const Entry& e : entries) {
                                       LibdeflateDecode(in, out, e.compressedSize, e.size, false, e.offset);
                                     }
                                   }}));
  close(in);
  close(out);
  unlink(path.c_str());
}

void CrcCase(const char* name, const Bytes& data) {
  if (!Selected(name)) return;
  auto sfxRun = [&] {
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += Chunk) {
      sfx::UpdateCrc(data.data() + at, static_cast<int32_t>(std::min(Chunk, data.size() - at)), &reg);
    }
    return reg ^ 0xFFFFFFFFu;
  };
  auto zlibRun = [&] {
    uLong crc = 0;
    for (size_t at = 0; at < data.size(); at += Chunk) {
      crc = crc32(crc, data.data() + at, static_cast<uInt>(std::min(Chunk, data.size() - at)));
    }
    return static_cast<uint32_t>(crc);
  };
  auto ldRun = [&] {
    uint32_t crc = 0;
    for (size_t at = 0; at < data.size(); at += Chunk) {
      crc = libdeflate_crc32(crc, data.data() + at, std::min(Chunk, data.size() - at));
    }
    return crc;
  };
  if (sfxRun() != zlibRun() || sfxRun() != ldRun()) {
    std::printf("CRC-32 mismatch\n");
    std::exit(1);
  }
  volatile uint32_t sink = 0;
  PrintRates(name, Measure(data.size(), {[&] { sink = sink + sfxRun(); }, [&] { sink = sink + zlibRun(); },
                                         [&] { sink = sink + ldRun(); }}));
}

// The plain byte loop that the decoder's deciphering is held against: keys in locals, one
// table step per key update.
void ReferenceDecrypt(uint8_t* data, size_t size, uint32_t k0, uint32_t k1, uint32_t k2) {
  const uint32_t* table = sfx::CrcTable;
  for (size_t i = 0; i < size; ++i) {
    uint32_t t = (k2 & 0xFFFF) | 2;
    uint8_t plain = data[i] ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    data[i] = plain;
    k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
}

void DecryptCase(const Bytes& data) {
  if (!Selected("decryption")) return;
  std::printf("%-28s %8s %8s\n", "", "sfx", "byte loop");
  Bytes a = data, b = data;
  auto sfxRun = [&] {
    sfx::InitKeys("password", 8);
    for (size_t at = 0; at < a.size(); at += Chunk) {
      sfx::DecryptBuffer(a.data() + at, static_cast<int32_t>(std::min(Chunk, a.size() - at)));
    }
  };
  auto refRun = [&] {
    sfx::InitKeys("password", 8);
    sfx::ZipKeyState k = sfx::ZipKeys;
    ReferenceDecrypt(b.data(), b.size(), k.Key0, k.Key1, k.Key2);
  };
  sfxRun();
  refRun();
  if (a != b) {
    std::printf("decryption mismatch\n");
    std::exit(1);
  }
  const Rates rates = Measure(a.size(), {sfxRun, refRun});
  std::printf("%-28s %8.0f %8.0f %10s   %6.2f %10s %7zu\n", "decryption", rates.Best[0], rates.Best[1], "-",
              rates.MedianRatio[1], "", rates.Rounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) secondsPerCase = std::atof(argv[1]);
  if (argc > 2) caseFilter = argv[2];
  sfx::AllocateCrcTable();

  const Bytes text = Text(8 << 20);
  const Bytes binary = Binary(8 << 20);
  std::printf("corpus: text and binary, 8 MiB each, generated; best MB/s of uncompressed data; ratios: median over\n"
              "the rounds of our throughput over the peer's in the same round\n");
  std::printf("%-28s %8s %8s %10s   %6s %10s %7s\n", "case", "sfx", "zlib", "libdeflate", "/zlib", "/libdeflate",
              "rounds");
  DecoderCase("decode+crc text (zlib -9)", text, 9);
  DecoderCase("decode+crc binary (zlib -9)", binary, 9);
  DecoderCase("decode+crc text (zlib -1)", text, 1);
  DecoderCase("decipher+decode text (-9)", text, 9, true);
  DecoderCase("decipher+decode binary (-9)", binary, 9, true);
  SmallEntriesCase("decode+crc 2000 x 1-8K text", text, 9, 2000);
  SmallEntriesCase("decode+crc 2000 x 1-8K bin", binary, 9, 2000);
  CrcCase("crc-32 (32 KiB calls)", text);
  DecryptCase(binary);
  return 0;
}
