#include "integrity/zipcrypto.h"

#include "archive/zip_format.h"
#include "integrity/crc32.h"

namespace sfx {

ZipKeyState ZipKeys = {0, 0, 0};

void ResetZipKeys() { ZipKeys = ZipKeyState{0, 0, 0}; }

void InitKeys(const char* password, int32_t length) {
  ZipKeys.Key0 = 0x12345678u;
  ZipKeys.Key1 = 0x23456789u;
  ZipKeys.Key2 = 0x34567890u;
  for (int32_t i = 0; i < length; ++i) UpdateKeys(static_cast<uint8_t>(password[i]));
}

void UpdateKeys(uint8_t plain) {
  ZipKeys.Key0 = CrcByte(plain, ZipKeys.Key0);
  ZipKeys.Key1 = (ZipKeys.Key1 + (ZipKeys.Key0 & 0xFF)) * 134775813u + 1;
  ZipKeys.Key2 = CrcByte(static_cast<uint8_t>(ZipKeys.Key1 >> 24), ZipKeys.Key2);
}

uint8_t DecryptByte() {
  // t fits in 16 bits, so the product fits in 32.
  uint32_t t = (ZipKeys.Key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

namespace {

// Hands `value` on unchanged, but the compiler can no longer see how it was formed, so it cannot
// fold a mask made early back into a later expression.
inline uint32_t Opaque(uint32_t value) {
  __asm__("" : "+r"(value));
  return value;
}

}  // namespace

// The same steps as DecryptByte and UpdateKeys with the keys held in locals. Each byte depends
// on the one before through all three keys, so the time per byte is the length of that chain;
// the steps are arranged to keep it short:
//   - the keystream byte is bits 8..15 of t * (t ^ 1), which depend only on the low 16 bits of
//     the factors. Shifting one factor up by 16 puts them in bits 24..31, so the byte is the
//     top byte of a 32-bit product and needs no mask; both factors come from key2 side by side;
//   - (cipher ^ key0) & 0xFF is ready long before the keystream byte, so the key0 index is one
//     xor away from it;
//   - (key1 + b) * M + 1 is key1 * M + 1, formed while key0 is still being looked up, plus b * M;
//   - key1 >> 24 is already a byte, so only key2's part of the key2 index is masked, early.
void DecryptBuffer(uint8_t* buffer, int32_t count) {
  constexpr uint32_t Multiplier = 134775813u;
  const uint32_t* table = CrcTable;
  uint32_t key0 = ZipKeys.Key0;
  uint32_t key1 = ZipKeys.Key1;
  uint32_t key2 = ZipKeys.Key2;
  uint32_t key1Scaled = key1 * Multiplier + 1;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t stream = (((key2 | 2) << 16) * ((key2 ^ 1) | 2)) >> 24;
    const uint32_t cipher = buffer[i];
    buffer[i] = static_cast<uint8_t>(cipher ^ stream);
    key0 = table[Opaque((cipher ^ key0) & 0xFF) ^ stream] ^ (key0 >> 8);
    key1 = key1Scaled + (key0 & 0xFF) * Multiplier;
    key1Scaled = key1 * Multiplier + 1;
    key2 = table[Opaque(key2 & 0xFF) ^ (key1 >> 24)] ^ (key2 >> 8);
  }
  ZipKeys.Key0 = key0;
  ZipKeys.Key1 = key1;
  ZipKeys.Key2 = key2;
}

bool CheckPassword(uint8_t* headerBlock, uint8_t headerLength, uint16_t flags, uint32_t crc,
                   uint32_t modTimeDate, const char* password, int32_t passwordLength) {
  if (passwordLength <= 0) return false;
  InitKeys(password, passwordLength);
  for (uint8_t i = 0; i < headerLength; ++i) {
    uint8_t plain = headerBlock[headerLength + i] ^ DecryptByte();
    UpdateKeys(plain);
    headerBlock[i] = plain;
  }
  uint8_t check = headerBlock[headerLength - 1];
  if (flags & FlagDataDescriptor) return check == static_cast<uint8_t>(modTimeDate >> 8);
  return check == static_cast<uint8_t>(crc >> 24);
}

}  // namespace sfx
