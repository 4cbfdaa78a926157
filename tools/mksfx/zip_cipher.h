// Traditional PKWARE ZIP encryption, the writing side. This cipher is weak: known plaintext of
// a dozen bytes breaks it, and the one-byte check in the header lets a password be guessed
// quickly. It keeps casual readers out and nothing more.
//
// EncryptEntry turns an entry's (compressed) data into: the 12-byte encryption header followed
// by the enciphered data. Header bytes 0..10 are derived from the password, the entry's name
// and its uncompressed content with SHA-256, so equal inputs give equal bytes while different
// entries, contents or passwords give unrelated headers; byte 11 is the check byte, the high
// byte of the entry's CRC-32 (the entry is written without a data descriptor, flags bit 3
// clear). The password is bytes, 1 to MaxPasswordLength of them. The key schedule is the
// installer's own (integrity/zipcrypto.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "format/zip_format.h"
#include "integrity/zipcrypto.h"
#include "tools/mksfx/sha256.h"
#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {

// The 12-byte header EncryptEntry puts first, before it is enciphered.
std::array<uint8_t, EncryptionHeaderSize> EncryptionHeader(const std::string& password,
                                                           const std::string& name,
                                                           const Sha256Digest& contentDigest,
                                                           uint32_t crc);

// The keys a password starts with, for an entry written as it is compressed: enciphered piece
// by piece with EncipherBuffer (integrity/zipcrypto.h), the header first, it is what
// EncryptEntry gives. Needs CrcTable built (AllocateCrcTable).
ZipKeyState KeysOfPassword(const std::string& password);

// Returns header + enciphered `data`. `contentDigest` is the SHA-256 of the uncompressed content.
std::vector<uint8_t> EncryptEntry(const std::vector<uint8_t>& data, const std::string& password,
                                  const std::string& name, const Sha256Digest& contentDigest,
                                  uint32_t crc);

}  // namespace sfx::mksfx
