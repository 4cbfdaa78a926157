/*
 * Builds an encrypted entry in one buffer: a header derived by hashing goes in front of the data,
 * and both are enciphered with one key state. That order matters, since the keys change with each
 * byte and the reader must pass through the header to reach the state in which the data begins.
 */
#include "tools/mksfx/zip_cipher.h"

#include <algorithm>
#include <array>

#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {

ZipKeyState KeysOfPassword(const std::string& password) {
  return sfx::KeysOfPassword(password.data(), static_cast<int32_t>(password.size()));
}

std::array<uint8_t, EncryptionHeaderSize> EncryptionHeader(const std::string& password,
                                                           const std::string& name,
                                                           const Sha256Digest& contentDigest,
                                                           uint32_t crc) {
  // Every field is length-prefixed, so no two different inputs hash the same byte sequence.
  Sha256 h;
  // sizeof counts the closing NUL, so it is hashed too; changing this text changes the headers
  // produced.
  const char tag[] = "mksfx encryption header";
  h.Update(tag, sizeof tag);
  for (const std::string* field : {&password, &name}) {
    uint8_t length[8];
    // Lowest byte first whatever the machine's byte order: a length of 300 gives 2C 01 and six
    // zeros.
    for (int i = 0; i < 8; ++i)
      length[i] = static_cast<uint8_t>(uint64_t(field->size()) >> (8 * i));
    h.Update(length, sizeof length);
    h.Update(field->data(), field->size());
  }
  // The digest has a fixed size of 32 bytes and so needs no length.
  h.Update(contentDigest.data(), contentDigest.size());
  Sha256Digest seed = h.Finish();

  std::array<uint8_t, EncryptionHeaderSize> header{};
  // Stops one short: seed bytes 0 to 10 fill the header, and the last place takes the check byte,
  // C0 for a CRC of C0FFEE11.
  for (size_t i = 0; i + 1 < header.size(); ++i) header[i] = seed[i];
  header.back() = static_cast<uint8_t>(crc >> 24);
  return header;
}

std::vector<uint8_t> EncryptEntry(const std::vector<uint8_t>& data, const std::string& password,
                                  const std::string& name, const Sha256Digest& contentDigest,
                                  uint32_t crc) {
  const auto header = EncryptionHeader(password, name, contentDigest, crc);
  std::vector<uint8_t> out(header.size() + data.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(data.begin(), data.end(), out.begin() + header.size());
  ZipKeyState keys = KeysOfPassword(password);
  EncipherBuffer(&keys, out.data(), out.size());
  return out;
}

}  // namespace sfx::mksfx
