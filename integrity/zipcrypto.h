// Traditional PKWARE ZIP encryption: the installer's decryption and one-byte password test, and
// the packer's encryption, with one key schedule.
//
// ZipKeys is one process-wide key state (zeros until the first password test). Decrypting one
// byte of entry data: plain = cipher ^ DecryptByte(); then UpdateKeys(plain). Bytes are
// decrypted in file order, each exactly once, nothing else touching the keys in between.
// Enciphering keeps a state of the caller's own, so that several entries may be enciphered at
// once (one per thread): KeysOfPassword gives the keys a password starts with, EncipherBuffer
// enciphers `count` bytes in place, each becoming itself xor the keystream byte while its plain
// value advances the keys. Needs CrcTable built (crc32.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "integrity/crc32.h"

namespace sfx {

struct ZipKeyState {
  uint32_t Key0;
  uint32_t Key1;
  uint32_t Key2;
};

extern ZipKeyState ZipKeys;

// Zeros the key state, as at program start.
void ResetZipKeys();

// Key0..2 = 0x12345678, 0x23456789, 0x34567890, advanced by every password byte.
ZipKeyState KeysOfPassword(const char* password, int32_t length);

// ZipKeys = KeysOfPassword(password, length).
void InitKeys(const char* password, int32_t length);

// Advances the keys by one plain byte.
void UpdateKeys(uint8_t plain);

// The next keystream byte; the keys are not changed.
uint8_t DecryptByte();

void EncipherBuffer(ZipKeyState* keys, uint8_t* buffer, size_t count);

// Deciphers `count` bytes in place, first to last, continuing the key stream of `keys`: each
// byte becomes itself xor its keystream byte, then the keys take the plain byte. A count of 0 or
// less does nothing. The keys are the caller's: a decode on another thread brings its own.
void DecryptBuffer(ZipKeyState& keys, uint8_t* buffer, int32_t count);

// The same with ZipKeys.
inline void DecryptBuffer(uint8_t* buffer, int32_t count) { DecryptBuffer(ZipKeys, buffer, count); }

// The key state held in locals by a loop that deciphers (DecryptBuffer, the decoder's fast
// path, which deciphers its input a little ahead of decoding it): load it from a key state, take
// bytes with Decipher, store it back before anything else uses that key state.
//
// Each byte depends on the one before through all three keys, so the time per byte is the
// length of that chain; Decipher arranges its steps to keep it short:
//   - the keystream byte is bits 8..15 of t * (t ^ 1), which depend only on the low 16 bits of
//     the factors. Shifting one factor up by 16 puts them in bits 24..31, so the byte is the
//     top byte of a 32-bit product and needs no mask; both factors come from key2 side by side;
//   - (cipher ^ key0) & 0xFF is ready long before the keystream byte, so the key0 index is one
//     xor away from it;
//   - (key1 + b) * M + 1 is key1 * M + 1, formed while key0 is still being looked up, plus b * M;
//   - key1 >> 24 is already a byte, so only key2's part of the key2 index is masked, early.
struct DecipherKeys {
  uint32_t Key0;
  uint32_t Key1;
  uint32_t Key2;
  uint32_t Key1Scaled;  // Key1 * KeyMultiplier + 1
  const uint32_t* Table;
};

constexpr uint32_t KeyMultiplier = 134775813u;

inline DecipherKeys LoadDecipherKeys(const ZipKeyState& keys) {
  return {keys.Key0, keys.Key1, keys.Key2, keys.Key1 * KeyMultiplier + 1, CrcTable};
}

inline void StoreDecipherKeys(const DecipherKeys& from, ZipKeyState& keys) { keys = {from.Key0, from.Key1, from.Key2}; }

namespace detail {
// Hands `value` on unchanged, but the compiler can no longer see how it was formed, so it cannot
// fold a mask made early back into a later expression.
inline uint32_t Opaque(uint32_t value) {
  __asm__("" : "+r"(value));
  return value;
}
}  // namespace detail

// The plain byte of `cipher`, advancing the keys past it.
inline uint8_t Decipher(DecipherKeys& k, uint32_t cipher) {
  const uint32_t stream = (((k.Key2 | 2) << 16) * ((k.Key2 ^ 1) | 2)) >> 24;
  k.Key0 = k.Table[detail::Opaque((cipher ^ k.Key0) & 0xFF) ^ stream] ^ (k.Key0 >> 8);
  k.Key1 = k.Key1Scaled + (k.Key0 & 0xFF) * KeyMultiplier;
  k.Key1Scaled = k.Key1 * KeyMultiplier + 1;
  k.Key2 = k.Table[detail::Opaque(k.Key2 & 0xFF) ^ (k.Key1 >> 24)] ^ (k.Key2 >> 8);
  return static_cast<uint8_t>(cipher ^ stream);
}

// Tests `password` against an entry's encryption header. `headerBlock` holds 2 * headerLength
// bytes: the second half is the header as read from the archive and is never written; the
// first half receives the decrypted header. With flags bit 3 set the check byte is compared with
// bits 8..15 of `modTimeDate`, otherwise with bits 24..31 of `crc`. An empty password gives
// false and leaves ZipKeys untouched. After true, ZipKeys decrypt the entry's data from its
// first byte on.
bool CheckPassword(uint8_t* headerBlock, uint8_t headerLength, uint16_t flags, uint32_t crc,
                   uint32_t modTimeDate, const char* password, int32_t passwordLength);

}  // namespace sfx
