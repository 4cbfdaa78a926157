// Traditional PKWARE ZIP decryption and the one-byte password test.
//
// ZipKeys is one process-wide key state (zeros until the first password test). Decrypting one
// byte of entry data: plain = cipher ^ DecryptByte(); then UpdateKeys(plain). Bytes are
// decrypted in file order, each exactly once, nothing else touching the keys in between.
// Needs CrcTable built (crc32.h).
#pragma once

#include <cstdint>

namespace sfx {

struct ZipKeyState {
  uint32_t Key0;
  uint32_t Key1;
  uint32_t Key2;
};

extern ZipKeyState ZipKeys;

// Zeros the key state, as at program start.
void ResetZipKeys();

// Key0..2 = 0x12345678, 0x23456789, 0x34567890, then UpdateKeys with every password byte.
void InitKeys(const char* password, int32_t length);

// Advances the keys by one plain byte.
void UpdateKeys(uint8_t plain);

// The next keystream byte; the keys are not changed.
uint8_t DecryptByte();

// Deciphers `count` bytes in place, first to last, continuing the key stream: each byte becomes
// itself xor DecryptByte(), then UpdateKeys takes it. A count of 0 or less does nothing.
void DecryptBuffer(uint8_t* buffer, int32_t count);

// Tests `password` against an entry's encryption header. `headerBlock` holds 2 * headerLength
// bytes: the second half is the header as read from the archive and is never written; the
// first half receives the decrypted header. With flags bit 3 set the check byte is compared with
// bits 8..15 of `modTimeDate`, otherwise with bits 24..31 of `crc`. An empty password gives
// false and leaves ZipKeys untouched. After true, ZipKeys decrypt the entry's data from its
// first byte on.
bool CheckPassword(uint8_t* headerBlock, uint8_t headerLength, uint16_t flags, uint32_t crc,
                   uint32_t modTimeDate, const char* password, int32_t passwordLength);

}  // namespace sfx
