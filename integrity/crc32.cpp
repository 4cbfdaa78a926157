#include "integrity/crc32.h"

namespace sfx {

namespace {
constexpr uint32_t Generator = 0xEDB88320u;
}  // namespace

uint32_t* CrcTable = nullptr;

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ Generator : c >> 1;
    CrcTable[n] = c;
  }
}

uint32_t CrcByte(uint8_t byte, uint32_t reg) { return CrcTable[(reg ^ byte) & 0xFF] ^ (reg >> 8); }

void UpdateCrc(const uint8_t* buffer, int32_t count, uint32_t* reg) {
  uint32_t r = *reg;
  for (int32_t i = 0; i < count; ++i) r = CrcByte(buffer[i], r);
  *reg = r;
}

}  // namespace sfx
