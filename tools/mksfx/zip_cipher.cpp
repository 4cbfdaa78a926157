#include "tools/mksfx/zip_cipher.h"

#include <algorithm>
#include <array>

#include "tools/mksfx/zip_records.h"

namespace sfx::mksfx {
namespace {

// The reflected CRC-32 table (generator 0xEDB88320), one step per byte.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> CrcTable = MakeCrcTable();

constexpr uint32_t CrcStep(uint32_t reg, uint8_t byte) {
  return CrcTable[(reg ^ byte) & 0xFF] ^ (reg >> 8);
}

}  // namespace

CipherKeys InitCipherKeys(const std::string& password) {
  CipherKeys keys{0x12345678, 0x23456789, 0x34567890};
  for (char c : password) UpdateCipherKeys(keys, static_cast<uint8_t>(c));
  return keys;
}

void UpdateCipherKeys(CipherKeys& keys, uint8_t plain) {
  keys.Key0 = CrcStep(keys.Key0, plain);
  keys.Key1 = (keys.Key1 + (keys.Key0 & 0xFF)) * 134775813u + 1;
  keys.Key2 = CrcStep(keys.Key2, static_cast<uint8_t>(keys.Key1 >> 24));
}

uint8_t KeystreamByte(const CipherKeys& keys) {
  uint32_t t = (keys.Key2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

std::array<uint8_t, EncryptionHeaderSize> EncryptionHeader(const std::string& password,
                                                           const std::string& name,
                                                           const Sha256Digest& contentDigest,
                                                           uint32_t crc) {
  // Every field is length-prefixed, so no two different inputs hash the same byte sequence.
  Sha256 h;
  const char tag[] = "mksfx encryption header";
  h.Update(tag, sizeof tag);
  for (const std::string* field : {&password, &name}) {
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
      length[i] = static_cast<uint8_t>(uint64_t(field->size()) >> (8 * i));
    h.Update(length, sizeof length);
    h.Update(field->data(), field->size());
  }
  h.Update(contentDigest.data(), contentDigest.size());
  Sha256Digest seed = h.Finish();

  std::array<uint8_t, EncryptionHeaderSize> header{};
  for (size_t i = 0; i + 1 < header.size(); ++i) header[i] = seed[i];
  header.back() = static_cast<uint8_t>(crc >> 24);
  return header;
}

void Encipher(CipherKeys& keys, uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t plain = data[i];
    data[i] = plain ^ KeystreamByte(keys);
    UpdateCipherKeys(keys, plain);
  }
}

std::vector<uint8_t> EncryptEntry(const std::vector<uint8_t>& data, const std::string& password,
                                  const std::string& name, const Sha256Digest& contentDigest,
                                  uint32_t crc) {
  const auto header = EncryptionHeader(password, name, contentDigest, crc);
  std::vector<uint8_t> out(header.size() + data.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(data.begin(), data.end(), out.begin() + header.size());
  CipherKeys keys = InitCipherKeys(password);
  Encipher(keys, out.data(), out.size());
  return out;
}

}  // namespace sfx::mksfx
