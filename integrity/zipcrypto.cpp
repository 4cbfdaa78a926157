#include "integrity/zipcrypto.h"

#include "integrity/crc32.h"

namespace sfx {

ZipKeyState ZipKeys = {0, 0, 0};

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

// The same steps as DecryptByte and UpdateKeys with the keys held in locals: one serial chain
// per byte, nothing stored until the end.
void DecryptBuffer(uint8_t* buffer, int32_t count) {
  const uint32_t* table = CrcTable;
  uint32_t key0 = ZipKeys.Key0;
  uint32_t key1 = ZipKeys.Key1;
  uint32_t key2 = ZipKeys.Key2;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t t = (key2 & 0xFFFF) | 2;
    const uint8_t plain = buffer[i] ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    buffer[i] = plain;
    key0 = table[(key0 ^ plain) & 0xFF] ^ (key0 >> 8);
    key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
    key2 = table[(key2 ^ (key1 >> 24)) & 0xFF] ^ (key2 >> 8);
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
  if (flags & 0x0008) return check == static_cast<uint8_t>(modTimeDate >> 8);
  return check == static_cast<uint8_t>(crc >> 24);
}

}  // namespace sfx
