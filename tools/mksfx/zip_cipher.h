// Traditional PKWARE ZIP encryption, the writing side. This cipher is weak: known plaintext of
// a dozen bytes breaks it, and the one-byte check in the header lets a password be guessed
// quickly. It keeps casual readers out and nothing more.
//
// EncryptEntry turns an entry's (compressed) data into: the 12-byte encryption header followed
// by the enciphered data. Header bytes 0..10 are derived from the password, the entry's name
// and its uncompressed content with SHA-256, so equal inputs give equal bytes while different
// entries, contents or passwords give unrelated headers; byte 11 is the check byte, the high
// byte of the entry's CRC-32 (the entry is written without a data descriptor, flags bit 3
// clear). The password is bytes, 1 to MaxPasswordLength of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_format.h"
#include "tools/mksfx/sha256.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {

// The three keys, advanced by every plain byte.
struct CipherKeys {
  uint32_t Key0, Key1, Key2;
};

CipherKeys InitCipherKeys(const std::string& password);
void UpdateCipherKeys(CipherKeys& keys, uint8_t plain);
uint8_t KeystreamByte(const CipherKeys& keys);

// The 12-byte header EncryptEntry puts first, before it is enciphered.
std::array<uint8_t, EncryptionHeaderSize> EncryptionHeader(const std::string& password,
                                                           const std::string& name,
                                                           const Sha256Digest& contentDigest,
                                                           uint32_t crc);

// Enciphers `size` bytes in place, advancing `keys`: the same as EncryptEntry, piece by piece,
// for an entry written as it is compressed (keys from InitCipherKeys, the header first).
void Encipher(CipherKeys& keys, uint8_t* data, size_t size);

// Returns header + enciphered `data`. `contentDigest` is the SHA-256 of the uncompressed content.
std::vector<uint8_t> EncryptEntry(const std::vector<uint8_t>& data, const std::string& password,
                                  const std::string& name, const Sha256Digest& contentDigest,
                                  uint32_t crc);

}  // namespace sfx::mksfx
