// SHA-256, incremental, computed by nettle. Used to derive the encryption headers of entries
// from the password and the entry's content, so that equal inputs give equal installers.
//
// Update may be called any number of times with any lengths; Finish returns the 32-byte digest
// and leaves the object spent (start again with a new one). No allocation, no errors.
#pragma once

#include <nettle/sha2.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace sfx::mksfx {

using Sha256Digest = std::array<uint8_t, SHA256_DIGEST_SIZE>;

class Sha256 {
 public:
  Sha256();
  void Update(const void* data, size_t size);
  Sha256Digest Finish();

 private:
  sha256_ctx context_;
};

// The digest of one buffer.
Sha256Digest Sha256Of(const void* data, size_t size);

}  // namespace sfx::mksfx
