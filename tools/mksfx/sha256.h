// SHA-256 (FIPS 180-4), incremental. Used to derive the encryption headers of entries from the
// password and the entry's content, so that equal inputs give equal installers.
//
// Update may be called any number of times with any lengths; Finish returns the 32-byte digest
// and leaves the object spent (start again with a new one). No allocation, no errors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sfx::mksfx {

using Sha256Digest = std::array<uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  Sha256Digest Finish();

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, 64> block_{};
  size_t blockFill_ = 0;
  uint64_t totalBytes_ = 0;
};

// The digest of one buffer.
Sha256Digest Sha256Of(const void* data, size_t size);

}  // namespace sfx::mksfx
