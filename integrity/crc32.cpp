#include "integrity/crc32.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SFX_CRC_FOLDING 1
#endif

namespace sfx {

namespace {

constexpr uint32_t Generator = 0xEDB88320u;

// Slicing by 8: SliceTable[k][b] is the register change of byte b followed by k zero bytes.
// Filled with CrcTable; 8 KiB of zeroed storage rather than data in the program image.
uint32_t SliceTable[8][256];

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // x86 and every target of ours are little-endian
}

uint32_t SliceCrc(uint32_t reg, const uint8_t* p, size_t n) {
  while (n >= 8) {
    const uint32_t a = Load32(p) ^ reg;
    const uint32_t b = Load32(p + 4);
    reg = SliceTable[7][a & 0xFF] ^ SliceTable[6][(a >> 8) & 0xFF] ^ SliceTable[5][(a >> 16) & 0xFF] ^
          SliceTable[4][a >> 24] ^ SliceTable[3][b & 0xFF] ^ SliceTable[2][(b >> 8) & 0xFF] ^
          SliceTable[1][(b >> 16) & 0xFF] ^ SliceTable[0][b >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) reg = SliceTable[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

#if SFX_CRC_FOLDING

// Folding with carry-less multiplication. A 128-bit lane holds 16 message bytes as loaded, so
// lane bit i is the coefficient of x^(127-i) of those bytes' polynomial: the low quadword L is
// the high-order half and the lane is L*x^64 + H. Moving a lane D bits forward is multiplying
// it by x^D modulo the generator: L*(x^(64+D) mod G) + H*(x^D mod G). A carry-less product of
// two such reflected quadwords comes out one bit low (bit k holds x^(126-k)), which the
// constants absorb: they are x^(63+D) and x^(D-1) modulo G, reflected into a quadword (x^d at
// bit 63-d).
constexpr uint64_t XPowerModG(int n) {
  uint64_t p = 1;  // normal bit order: x^d at bit d; G = x^32 + 0x04C11DB7
  for (int i = 0; i < n; ++i) {
    p <<= 1;
    if (p & (uint64_t{1} << 32)) p ^= 0x104C11DB7ull;
  }
  return p;
}
constexpr uint64_t Reflected(uint64_t poly) {
  uint64_t r = 0;
  for (int d = 0; d < 32; ++d) {
    if (poly & (uint64_t{1} << d)) r |= uint64_t{1} << (63 - d);
  }
  return r;
}
constexpr uint64_t FoldLow128 = Reflected(XPowerModG(63 + 128));
constexpr uint64_t FoldHigh128 = Reflected(XPowerModG(128 - 1));
constexpr uint64_t FoldLow512 = Reflected(XPowerModG(63 + 512));
constexpr uint64_t FoldHigh512 = Reflected(XPowerModG(512 - 1));
constexpr uint64_t FoldLow256 = Reflected(XPowerModG(63 + 256));
constexpr uint64_t FoldHigh256 = Reflected(XPowerModG(256 - 1));
constexpr uint64_t FoldLow1024 = Reflected(XPowerModG(63 + 1024));
constexpr uint64_t FoldHigh1024 = Reflected(XPowerModG(1024 - 1));
static_assert(Reflected(XPowerModG(0)) == uint64_t{1} << 63, "x^0 is the top bit");
static_assert(Reflected(XPowerModG(31)) == uint64_t{1} << 32, "x^31 is bit 32");

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11));
}

// The end of both folds: the one lane left folds the rest 16 bytes at a time; the last lane and
// the tail go through the table.
__attribute__((target("pclmul,sse2"))) inline uint32_t FinishFold(__m128i x, const uint8_t* p, size_t n) {
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FoldHigh128), static_cast<long long>(FoldLow128));
  while (n >= 16) {
    x = _mm_xor_si128(Fold(x, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    p += 16;
    n -= 16;
  }
  uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return SliceCrc(SliceCrc(0, lane, 16), p, n);
}

// Needs n >= 64. Four lanes fold 64 bytes at a time, then merge into one (FinishFold).
__attribute__((target("pclmul,sse2"))) uint32_t FoldCrc(uint32_t reg, const uint8_t* p, size_t n) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(FoldHigh512), static_cast<long long>(FoldLow512));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FoldHigh128), static_cast<long long>(FoldLow128));
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  // The register joins the first four message bytes: the same polynomial as a preset register.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), load(p));
    x1 = _mm_xor_si128(Fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), load(p + 48));
    p += 64;
    n -= 64;
  }
  __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
  x = _mm_xor_si128(Fold(x, k128), x2);
  x = _mm_xor_si128(Fold(x, k128), x3);
  return FinishFold(x, p, n);
}

bool UseFolding = false;

#if SFX_CRC_WIDE_FOLDING

__attribute__((target("avx2"))) inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Two lanes per register, each folded as Fold folds one.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse2"))) inline __m256i FoldPair(__m256i lanes, __m256i constants) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes, constants, 0x00),
                          _mm256_clmulepi64_epi128(lanes, constants, 0x11));
}

// Needs n >= 128. Four registers of two lanes fold 128 bytes at a time, then merge into one
// register, whose two lanes merge into one lane that goes on as FoldCrc's does.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse2"))) uint32_t WideFoldCrc(uint32_t reg, const uint8_t* p, size_t n) {
  const __m256i k1024 = _mm256_set_epi64x(static_cast<long long>(FoldHigh1024), static_cast<long long>(FoldLow1024),
                                          static_cast<long long>(FoldHigh1024), static_cast<long long>(FoldLow1024));
  const __m256i k256 = _mm256_set_epi64x(static_cast<long long>(FoldHigh256), static_cast<long long>(FoldLow256),
                                         static_cast<long long>(FoldHigh256), static_cast<long long>(FoldLow256));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(FoldHigh128), static_cast<long long>(FoldLow128));
  __m256i y0 = _mm256_xor_si256(Load256(p), _mm256_setr_epi32(static_cast<int>(reg), 0, 0, 0, 0, 0, 0, 0));
  __m256i y1 = Load256(p + 32);
  __m256i y2 = Load256(p + 64);
  __m256i y3 = Load256(p + 96);
  p += 128;
  n -= 128;
  while (n >= 128) {
    y0 = _mm256_xor_si256(FoldPair(y0, k1024), Load256(p));
    y1 = _mm256_xor_si256(FoldPair(y1, k1024), Load256(p + 32));
    y2 = _mm256_xor_si256(FoldPair(y2, k1024), Load256(p + 64));
    y3 = _mm256_xor_si256(FoldPair(y3, k1024), Load256(p + 96));
    p += 128;
    n -= 128;
  }
  __m256i y = _mm256_xor_si256(FoldPair(y0, k256), y1);
  y = _mm256_xor_si256(FoldPair(y, k256), y2);
  y = _mm256_xor_si256(FoldPair(y, k256), y3);
  return FinishFold(_mm_xor_si128(Fold(_mm256_castsi256_si128(y), k128), _mm256_extracti128_si256(y, 1)), p, n);
}

// AVX2 and VPCLMULQDQ (CPUID leaf 7), and the system saving the AVX registers (XCR0's SSE and
// AVX bits, which OSXSAVE lets XGETBV read).
bool ProcessorFoldsWide() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 6) != 6) return false;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2) && (ecx & bit_VPCLMULQDQ);
}

#endif

#endif

}  // namespace

uint32_t* CrcTable = nullptr;
bool CrcWideFolding = false;

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Generator : c >> 1;
    CrcTable[n] = c;
    SliceTable[0][n] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (int n = 0; n < 256; ++n) {
      const uint32_t previous = SliceTable[k - 1][n];
      SliceTable[k][n] = SliceTable[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
#if SFX_CRC_FOLDING
  // CPUID leaf 1 directly: __builtin_cpu_supports would link the compiler's CPU model table,
  // several KiB, into the stub.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  UseFolding = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_PCLMUL) && (edx & bit_SSE2);
#endif
#if SFX_CRC_WIDE_FOLDING
  CrcWideFolding = UseFolding && ProcessorFoldsWide();
#endif
}

void AllocateCrcTable() {
  if (CrcTable) return;
  CrcTable = static_cast<uint32_t*>(std::malloc(CrcTableBytes));
  if (!CrcTable) std::abort();
  BuildCrcTable();
}

void ReleaseCrcTable() {
  std::free(CrcTable);
  CrcTable = nullptr;
}

uint32_t CrcByte(uint8_t byte, uint32_t reg) { return CrcTable[(reg ^ byte) & 0xFF] ^ (reg >> 8); }

void UpdateCrc(const uint8_t* buffer, int32_t count, uint32_t* reg) {
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
#if SFX_CRC_WIDE_FOLDING
  if (CrcWideFolding && n >= 128) {
    *reg = WideFoldCrc(*reg, buffer, n);
    return;
  }
#endif
#if SFX_CRC_FOLDING
  if (UseFolding && n >= 64) {
    *reg = FoldCrc(*reg, buffer, n);
    return;
  }
#endif
  *reg = SliceCrc(*reg, buffer, n);
}

}  // namespace sfx
