/*
 * Makes text fit to be shown on one line by decoding UTF-8, replacing characters that are
 * invisible or would steer the display, and encoding the result again. AppendShown and
 * AppendShownCharacters run that loop over DecodeCharacter, ShownCharacter and EncodeCharacter,
 * and differ in how they treat line breaks. NextCharacter and PreviousCharacter just step over
 * continuation bytes, without checking that a sequence is valid. Nothing here keeps state.
 */
#include "platform/posix/shown_text.h"

namespace sfx {

namespace {

// The format characters (Unicode general category Cf, as of Unicode 15): invisible, yet they
// join, hide or reorder the characters around them. U+202E turns "report-<U+202E>txt.sh" into
// what reads as "report-hs.txt".
struct CodeRange {
  uint32_t first;
  uint32_t last;
};
// Both ends are inclusive. The lowest range has to stay first, since IsFormatCharacter uses it to
// dismiss smaller values, ASCII among them, without a search.
constexpr CodeRange FormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool IsFormatCharacter(uint32_t value) {
  if (value < FormatCharacters[0].first) return false;
  for (const CodeRange& range : FormatCharacters) {
    if (value >= range.first && value <= range.last) return true;
  }
  return false;
}

}  // namespace

// Number of bytes that must follow this lead byte, as 2 for 0xE2. -1 means that it cannot start a
// character: a continuation byte, 0xC0 or 0xC1 (which could begin only overlong forms), or
// anything above 0xF4.
int ContinuationCount(unsigned char byte) {
  if (byte < 0x80) return 0;
  if (byte >= 0xC2 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF4) return 3;
  return -1;
}

bool IsContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

uint32_t NextCharacter(const char* text, uint32_t length, uint32_t offset) {
  if (offset >= length) return length;
  ++offset;
  while (offset < length && IsContinuationByte(text[offset])) ++offset;
  return offset;
}

// Steps back to the nearest byte that is not a continuation: in "aé" (61 C3 A9), offset 3 gives 1.
uint32_t PreviousCharacter(const char* text, uint32_t offset) {
  if (offset == 0) return 0;
  --offset;
  while (offset > 0 && IsContinuationByte(text[offset])) --offset;
  return offset;
}

// Needs *position below length. A malformed sequence gives Replacement and moves on by one byte,
// so decoding resumes at the very next byte and a loop still ends. E2 82 AC decodes as 0x2, then
// 0x82, then 0x20AC.
uint32_t DecodeCharacter(const char* text, uint32_t length, uint32_t* position) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  const uint32_t at = *position;
  const unsigned char lead = bytes[at];
  *position = at + 1;
  const int more = ContinuationCount(lead);
  if (more == 0) return lead;
  // The last byte needed is at `at + more`, which has to lie inside the text.
  if (more < 0 || at + static_cast<uint32_t>(more) >= length) return Replacement;
  static constexpr uint32_t leadMask[] = {0x7F, 0x1F, 0x0F, 0x07};
  static constexpr uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
  uint32_t value = lead & leadMask[more];
  for (int i = 1; i <= more; ++i) {
    const unsigned char next = bytes[at + i];
    if ((next & 0xC0) != 0x80) return Replacement;
    value = (value << 6) | (next & 0x3Fu);
  }
  // Refuses overlong forms (E0 80 AF would give 0x2F, below 0x800), surrogates and values past the
  // Unicode range.
  if (value < smallest[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return Replacement;
  }
  *position = at + 1 + static_cast<uint32_t>(more);
  return value;
}

// Writes one to four bytes without a terminator and returns how many; `out` needs room for them.
int EncodeCharacter(uint32_t value, char* out) {
  if (value < 0x80) {
    out[0] = static_cast<char>(value);
    return 1;
  }
  if (value < 0x800) {
    out[0] = static_cast<char>(0xC0 | (value >> 6));
    out[1] = static_cast<char>(0x80 | (value & 0x3F));
    return 2;
  }
  if (value < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (value >> 12));
    out[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (value >> 18));
  out[1] = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (value & 0x3F));
  return 4;
}

uint32_t ShownCharacter(uint32_t value, bool unicode) {
  if (value == '\t') return ' ';
  // Control characters, DEL and the C1 range included, could steer a terminal, so they become
  // visible question marks.
  if (value < 0x20 || (value >= 0x7F && value < 0xA0) || IsFormatCharacter(value)) return '?';
  if (value >= 0x80 && !unicode) return '?';
  return value;
}

// Returns the bytes written, with no terminator; four bytes of `out` per input byte are enough. CR
// LF counts as one break, so "a\r\nb" becomes "a b".
size_t AppendShown(char* out, const char* text, uint32_t length) {
  size_t used = 0;
  for (uint32_t position = 0; position < length;) {
    const char c = text[position];
    if (c == '\r' || c == '\n') {
      position += (c == '\r' && position + 1 < length && text[position + 1] == '\n') ? 2 : 1;
      out[used++] = ' ';
      continue;
    }
    used += static_cast<size_t>(
        EncodeCharacter(ShownCharacter(DecodeCharacter(text, length, &position), true), out + used));
  }
  return used;
}

size_t AppendShownCharacters(char* out, const char* text, uint32_t length) {
  size_t used = 0;
  for (uint32_t position = 0; position < length;) {
    used += static_cast<size_t>(EncodeCharacter(ShownCharacter(DecodeCharacter(text, length, &position), true), out + used));
  }
  return used;
}

}  // namespace sfx
