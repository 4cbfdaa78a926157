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

void DecryptBuffer(ZipKeyState& keys, uint8_t* buffer, int32_t count) {
  DecipherKeys k = LoadDecipherKeys(keys);
  for (int32_t i = 0; i < count; ++i) buffer[i] = Decipher(k, buffer[i]);
  StoreDecipherKeys(k, keys);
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
