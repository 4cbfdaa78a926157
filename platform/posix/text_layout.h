// Text layout of the window library: the rules for UTF-8 text that the window model and both
// front ends share, written once; the UTF-8 steps and how each character is shown are
// shown_text.h's, which this header brings along. Nothing here draws, reads input or keeps state.
//
// Texts are UTF-8 bytes with an explicit length; nothing here needs them NUL-terminated unless
// it says so. A malformed sequence never stops a walk: the stepping functions move one byte at
// a time through it, and DecodeCharacter gives Replacement for each of its bytes.
#pragma once

#include <cstdint>

#include "platform/posix/frontend.h"
#include "platform/posix/shown_text.h"

namespace sfx {

// ---------------------------------------------------------------------------------------------
// Keys

// The key an ASCII control byte or DEL stands for, in both front ends: '\n' and '\r' Enter,
// '\t' Tab, 0x1B Escape, 0x15 (Ctrl+U) ClearField, 0x08 and 0x7F Backspace. True with `*code`
// set, or false when `byte` is no key (other control bytes, and every byte from 0x20 to 0x7E,
// which is typed text).
bool KeyForByte(unsigned char byte, KeyCode* code);

// ---------------------------------------------------------------------------------------------
// Mnemonics

constexpr uint32_t NoMnemonic = 0xFFFFFFFFu;

// The mnemonic character of a NUL-terminated control text (the byte after a single '&',
// lowered when it is an ASCII letter), or 0 when it has none. "&&" is a literal '&'.
char MnemonicOf(const char* text);

// A control text as shown: "&x" becomes x and `mnemonicAt` is its byte offset (NoMnemonic when
// there is none; only the first counts), "&&" becomes '&', a last lone '&' stays. `bytes` is
// NUL-terminated and owned: release it with FreeLabel.
struct LabelText {
  char* bytes;
  uint32_t length;
  uint32_t mnemonicAt;
};
LabelText StripMnemonic(const char* text, uint32_t length);
void FreeLabel(LabelText* label);

char LowerAscii(char c);

// ---------------------------------------------------------------------------------------------
// Wrapped lines

// Iterates the display lines of a multi-line text wrapped at `columns` characters (code
// points; fewer than 1 counts as 1): lines end at LF, CR LF or CR; a longer line breaks after
// the last space that fits, or after `columns` characters when none does. Call with `*offset`
// = 0; each call stores the next line's bytes in `*lineStart`, `*lineLength`, advances
// `*offset` and returns true, or returns false when the text is used up.
bool NextWrappedLine(const char* text, uint32_t length, int columns, uint32_t* offset,
                     uint32_t* lineStart, uint32_t* lineLength);

// The number of lines NextWrappedLine gives for the text.
int WrappedLineCount(const char* text, uint32_t length, int columns);

}  // namespace sfx
