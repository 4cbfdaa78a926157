#include "tools/mksfx/sha256.h"

#include <cstring>

namespace sfx::mksfx {
namespace {

// The constants are the first 32 bits of the fractional parts of the square roots (initial
// state) and cube roots (round constants) of the first primes: floor(root(p) * 2^32) mod 2^32,
// that is the integer root of p * 2^64 or p * 2^96, computed exactly in 128 bits.
using Wide = unsigned __int128;

constexpr std::array<uint32_t, 64> FirstPrimes() {
  std::array<uint32_t, 64> primes{};
  size_t count = 0;
  for (uint32_t n = 2; count < primes.size(); ++n) {
    bool prime = true;
    for (uint32_t d = 2; d * d <= n; ++d) prime = prime && n % d != 0;
    if (prime) primes[count++] = n;
  }
  return primes;
}

// The largest r with r^power <= value, by bisection.
constexpr Wide IntegerRoot(Wide value, int power) {
  Wide low = 0, high = Wide(1) << 36;  // every root here is below 2^36, and 2^108 fits
  while (low < high) {
    Wide mid = (low + high + 1) / 2;
    Wide raised = 1;
    for (int i = 0; i < power; ++i) raised *= mid;
    if (raised <= value) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

template <size_t N>
constexpr std::array<uint32_t, N> RootFractions(int power) {
  constexpr std::array<uint32_t, 64> primes = FirstPrimes();
  std::array<uint32_t, N> out{};
  for (size_t i = 0; i < N; ++i) {
    out[i] = static_cast<uint32_t>(IntegerRoot(Wide(primes[i]) << (32 * power), power));
  }
  return out;
}

constexpr std::array<uint32_t, 8> InitialState = RootFractions<8>(2);
constexpr std::array<uint32_t, 64> RoundConstants = RootFractions<64>(3);
static_assert(InitialState[0] == 0x6a09e667 && RoundConstants[63] == 0xc67178f2,
              "the derived constants are the standard ones");

constexpr uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256() : state_(InitialState) {}

void Sha256::Compress(const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) |
           (uint32_t(block[4 * i + 2]) << 8) | uint32_t(block[4 * i + 3]);
  }
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + RoundConstants[i] + w[i];
    uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::Update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  totalBytes_ += size;
  while (size > 0) {
    size_t take = block_.size() - blockFill_;
    if (take > size) take = size;
    std::memcpy(block_.data() + blockFill_, p, take);
    blockFill_ += take;
    p += take;
    size -= take;
    if (blockFill_ == block_.size()) {
      Compress(block_.data());
      blockFill_ = 0;
    }
  }
}

Sha256Digest Sha256::Finish() {
  const uint64_t bits = totalBytes_ * 8;
  // Padding: one 0x80 byte, zeros up to 56 bytes into a block, then the length in bits.
  const uint8_t one = 0x80;
  Update(&one, 1);
  const uint8_t zero = 0;
  while (blockFill_ != 56) Update(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(length, 8);
  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

Sha256Digest Sha256Of(const void* data, size_t size) {
  Sha256 h;
  h.Update(data, size);
  return h.Finish();
}

}  // namespace sfx::mksfx
