/*
 * Maps control bytes to keys through a table built at compile time, reads '&' mnemonics out of
 * labels, and breaks text into display lines. Wrapping is a loop run by the caller, with `*offset`
 * carrying the position from one call to the next; WrappedLineCount runs that same loop, so its
 * count matches the lines for equal arguments. Only StripMnemonic allocates, and its caller owns
 * the result.
 */
#include "platform/posix/text_layout.h"

#include <cstdlib>
#include <cstring>

namespace sfx {

namespace {

// The byte-to-key table. An entry is a KeyCode plus one, so that 0 means "no key"; indexed by
// the byte, for every byte below 0x80.
constexpr int KeyTableSize = 0x80;
struct ByteKeys {
  uint8_t entries[KeyTableSize];
};

constexpr uint8_t Entry(KeyCode code) { return static_cast<uint8_t>(static_cast<int>(code) + 1); }

constexpr ByteKeys MakeByteKeys() {
  // Zeroing the table makes every byte "no key", so only the exceptions are set below.
  ByteKeys keys = {};
  keys.entries[0x0A] = Entry(KeyCode::Enter);  // LF
  keys.entries[0x0D] = Entry(KeyCode::Enter);  // CR
  keys.entries[0x09] = Entry(KeyCode::Tab);
  keys.entries[0x1B] = Entry(KeyCode::Escape);
  keys.entries[0x15] = Entry(KeyCode::ClearField);
  keys.entries[0x08] = Entry(KeyCode::Backspace);
  keys.entries[0x7F] = Entry(KeyCode::Backspace);
  return keys;
}

constexpr ByteKeys byteKeys = MakeByteKeys();
static_assert(sizeof(byteKeys.entries) == KeyTableSize, "one entry per ASCII byte");
static_assert(static_cast<int>(KeyCode::EndOfInput) + 1 <= 0xFF, "a KeyCode plus one fits a byte");
static_assert(byteKeys.entries[0x20] == 0 && byteKeys.entries[0x7E] == 0, "text bytes are no keys");

}  // namespace

bool KeyForByte(unsigned char byte, KeyCode* code) {
  // The range test must come first, as a byte such as 0xC3 lies past the table's end. `*code` is
  // left alone on false.
  if (byte >= KeyTableSize || byteKeys.entries[byte] == 0) return false;
  *code = static_cast<KeyCode>(byteKeys.entries[byte] - 1);
  return true;
}

// Plain ASCII ranges keep the result independent of the locale and leave UTF-8 bytes unchanged.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char MnemonicOf(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    // For a lone '&' at the end this is the terminating NUL, the same 0 as for no mnemonic.
    return LowerAscii(p[1]);
  }
  return 0;
}

LabelText StripMnemonic(const char* text, uint32_t length) {
  // Dropping ampersands never lengthens the text, so one extra byte for the NUL is enough.
  LabelText label = {static_cast<char*>(std::malloc(length + 1)), 0, NoMnemonic};
  if (!label.bytes) std::abort();
  for (uint32_t i = 0; i < length; ++i) {
    if (text[i] == '&' && i + 1 < length) {
      ++i;
      // Noted before the byte is stored, so the offset is that of the mnemonic itself: "a && &b"
      // becomes "a & b" with 4.
      if (text[i] != '&' && label.mnemonicAt == NoMnemonic) label.mnemonicAt = label.length;
    }
    label.bytes[label.length++] = text[i];
  }
  label.bytes[label.length] = '\0';
  return label;
}

void FreeLabel(LabelText* label) {
  std::free(label->bytes);
  label->bytes = nullptr;
  label->length = 0;
}

bool NextWrappedLine(const char* text, uint32_t length, int columns, uint32_t* offset,
                     uint32_t* lineStart, uint32_t* lineLength) {
  if (*offset >= length) return false;
  // With no column a call would take no character and `*offset` would never advance.
  if (columns < 1) columns = 1;
  uint32_t start = *offset, position = start;
  uint32_t afterSpace = 0;  // end of the last space that fits, 0 when none
  int count = 0;
  while (position < length && text[position] != '\n' && text[position] != '\r') {
    if (count == columns) break;
    uint32_t next = NextCharacter(text, length, position);
    if (text[position] == ' ') afterSpace = next;
    ++count;
    position = next;
  }
  uint32_t end = position;
  // What stopped the scan decides where the next line starts. A line end, or a space right at the
  // limit, is skipped and left out of the line: "one two three" at 7 gives "one two" and "three".
  // A break at an earlier space keeps it: at 6 the first line is "one ".
  if (position >= length) {
    *offset = length;
  } else if (text[position] == '\n') {
    *offset = position + 1;
  } else if (text[position] == '\r') {
    *offset = (position + 1 < length && text[position + 1] == '\n') ? position + 2 : position + 1;
  } else if (text[position] == ' ') {
    *offset = position + 1;
  } else if (afterSpace != 0) {
    end = afterSpace;
    *offset = afterSpace;
  } else {
    *offset = position;
  }
  *lineStart = start;
  *lineLength = end - start;
  return true;
}

int WrappedLineCount(const char* text, uint32_t length, int columns) {
  int lines = 0;
  uint32_t offset = 0, start, lineLength;
  while (NextWrappedLine(text, length, columns, &offset, &start, &lineLength)) ++lines;
  return lines;
}

}  // namespace sfx
