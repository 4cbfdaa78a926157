/*
 * Byte-wise helpers that compare integers, lower ASCII letters, and measure or copy text up to a
 * NUL.
 */
#include "support/text.h"

#include <cstring>

namespace sfx {

int32_t MinInt(int32_t a, int32_t b) { return a <= b ? a : b; }

Text LowerCaseAscii(const Text& text) {
  Text lowered = text;
  for (int32_t i = 0; i < lowered.size(); ++i) {
    char c = lowered[i];
    if (c >= 'A' && c <= 'Z') lowered[i] = static_cast<char>(c + ('a' - 'A'));
  }
  return lowered;
}

int32_t TextLength(const char* text) { return static_cast<int32_t>(std::strlen(text)); }

Text TextFromCounted(const char* buffer, uint16_t count) {
  // Looks at no more than `count` bytes, so the buffer needs no NUL of its own.
  const void* nul = std::memchr(buffer, '\0', count);
  const int32_t length = nul ? static_cast<int32_t>(static_cast<const char*>(nul) - buffer) : count;
  return Text(buffer, length);
}

}  // namespace sfx
