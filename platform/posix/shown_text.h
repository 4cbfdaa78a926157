// UTF-8 text as the POSIX stub shows it: the one rule, for its front ends, its report and outcome
// lines, and for mksfx, which shows the names in an installer as the stub's lines do. Control
// and format characters never reach the output as themselves, so a name cannot move the cursor,
// clear the screen or read in another order than it is stored.
//
// Texts are UTF-8 bytes with an explicit length; nothing here needs them NUL-terminated. A
// malformed sequence never stops a walk: the stepping functions move one byte at a time through
// it, and DecodeCharacter gives Replacement for each of its bytes. Nothing here allocates,
// keeps state or depends on anything but <cstddef> and <cstdint>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

constexpr uint32_t Replacement = 0xFFFD;

// Bytes that follow a UTF-8 lead byte (0 for ASCII, 1 to 3), or -1 when `byte` cannot start a
// character (a continuation byte, an overlong lead C0/C1, or F5 and above).
int ContinuationCount(unsigned char byte);

bool IsContinuationByte(char byte);

// The offset after the character at `offset` (continuation bytes after it are skipped), or
// `length` when `offset` is at or past the end.
uint32_t NextCharacter(const char* text, uint32_t length, uint32_t offset);

// The offset of the character before `offset`, or 0.
uint32_t PreviousCharacter(const char* text, uint32_t offset);

// Decodes the character at `*position` (< length) and advances past it. A malformed or
// truncated sequence, an overlong form, a surrogate or a value above U+10FFFF gives
// Replacement and advances by one byte.
uint32_t DecodeCharacter(const char* text, uint32_t length, uint32_t* position);

// Encodes `value` (at most U+10FFFF) into `out` (room for 4 bytes); returns the bytes used.
int EncodeCharacter(uint32_t value, char* out);

// What is shown for character `value`: Tab as a space; every other control character (C0, DEL,
// and C1 U+0080-U+009F) and every format character (category Cf: the marks that reorder text,
// such as U+202E, the invisible joiners and spaces, U+FEFF) as '?'; anything beyond ASCII as
// '?' when the output cannot take Unicode (`unicode` false); otherwise the character itself.
// Line breaks are the caller's: it splits lines before it asks.
uint32_t ShownCharacter(uint32_t value, bool unicode);

// Appends `text` as it is shown: each line break (CR LF, LF or CR) as one space, control
// characters as ShownCharacter gives them, a malformed byte as U+FFFD. Needs 3 bytes of room
// per byte of `text` at most (a malformed byte grows to three).
size_t AppendShown(char* out, const char* text, uint32_t length);

// Appends `text` as one report line shows it: every character as ShownCharacter gives it for
// Unicode output (a line break too is '?'), a malformed byte as U+FFFD. The same room as
// AppendShown.
size_t AppendShownCharacters(char* out, const char* text, uint32_t length);

}  // namespace sfx
