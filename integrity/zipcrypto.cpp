/*
 * Runs a three-key stream cipher over the process-wide keys or over keys the caller holds. Advance
 * and KeystreamByte are the single steps behind the byte calls, the password test and enciphering;
 * DecryptBuffer reaches the same result through the Decipher loop. Both directions advance the
 * keys by the plain byte, so they stay in step only when bytes are taken in order from the
 * password's starting keys.
 */
#include "integrity/zipcrypto.h"

#include "format/zip_format.h"
#include "integrity/crc32.h"

namespace sfx {

ZipKeyState ZipKeys = {0, 0, 0};

namespace {

// The one key schedule, for the process-wide keys and for the packer's own.
void Advance(ZipKeyState& keys, uint8_t plain) {
  // The order matters: Key1 takes in the new Key0, and Key2 the top byte of the new Key1. Sums and
  // products wrap modulo 2^32.
  keys.Key0 = CrcByte(plain, keys.Key0);
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * KeyMultiplier + 1;
  keys.Key2 = CrcByte(static_cast<uint8_t>(keys.Key1 >> 24), keys.Key2);
}

uint8_t KeystreamByte(const ZipKeyState& keys) {
  // t fits in 16 bits, so the product fits in 32.
  uint32_t t = (keys.Key2 & 0xFFFF) | 2;
  // Key2 = 0x100 gives t = 0x102; 258 * 259 = 66822, whose bits 8..15 are 5.
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

}  // namespace

void ResetZipKeys() { ZipKeys = ZipKeyState{0, 0, 0}; }

ZipKeyState KeysOfPassword(const char* password, int32_t length) {
  ZipKeyState keys = {0x12345678u, 0x23456789u, 0x34567890u};
  for (int32_t i = 0; i < length; ++i) Advance(keys, static_cast<uint8_t>(password[i]));
  return keys;
}

void InitKeys(const char* password, int32_t length) { ZipKeys = KeysOfPassword(password, length); }

void UpdateKeys(uint8_t plain) { Advance(ZipKeys, plain); }

uint8_t DecryptByte() { return KeystreamByte(ZipKeys); }

void EncipherBuffer(ZipKeyState* keys, uint8_t* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t plain = buffer[i];
    buffer[i] = static_cast<uint8_t>(plain ^ KeystreamByte(*keys));
    Advance(*keys, plain);
  }
}

void DecryptBuffer(ZipKeyState& keys, uint8_t* buffer, int32_t count) {
  DecipherKeys k = LoadDecipherKeys(keys);
  for (int32_t i = 0; i < count; ++i) buffer[i] = Decipher(k, buffer[i]);
  StoreDecipherKeys(k, keys);
}

bool CheckPassword(uint8_t* headerBlock, uint8_t headerLength, uint16_t flags, uint32_t crc,
                   uint32_t modTimeDate, const char* password, int32_t passwordLength) {
  if (passwordLength <= 0) return false;
  // Each try starts from fresh keys, since a refused password leaves ZipKeys advanced past the
  // header.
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
