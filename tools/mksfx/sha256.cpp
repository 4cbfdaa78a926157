/*
 * Wraps nettle's hash context: the constructor initialises it, Update feeds it and Finish extracts
 * the digest; Sha256Of runs all three over one buffer.
 */
#include "tools/mksfx/sha256.h"

namespace sfx::mksfx {

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::Update(const void* data, size_t size) {
  sha256_update(&context_, size, static_cast<const uint8_t*>(data));
}

Sha256Digest Sha256::Finish() {
  Sha256Digest digest;
  sha256_digest(&context_, digest.size(), digest.data());
  return digest;
}

Sha256Digest Sha256Of(const void* data, size_t size) {
  Sha256 h;
  h.Update(data, size);
  return h.Finish();
}

}  // namespace sfx::mksfx
