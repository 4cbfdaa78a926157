// The text rules both front ends and the model share.
#include "platform/posix/text_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sfx {
namespace {

// Covers each mapped byte, and control, text and non-ASCII bytes that must give no key.
TEST(KeyForByte, ControlBytesAreTheirKeysAndTextBytesAreNone) {
  struct Case {
    unsigned char byte;
    bool isKey;
    KeyCode code;
  };
  const Case cases[] = {
      {'\n', true, KeyCode::Enter},        {'\r', true, KeyCode::Enter},
      {'\t', true, KeyCode::Tab},          {0x1B, true, KeyCode::Escape},
      {0x15, true, KeyCode::ClearField},   {0x08, true, KeyCode::Backspace},
      {0x7F, true, KeyCode::Backspace},    {0x00, false, KeyCode::Character},
      {0x03, false, KeyCode::Character},   {' ', false, KeyCode::Character},
      {'a', false, KeyCode::Character},    {0xC3, false, KeyCode::Character},
  };
  for (const Case& c : cases) {
    // Starting from Character lets the second check show that a false result leaves `code`
    // unchanged.
    KeyCode code = KeyCode::Character;
    EXPECT_EQ(KeyForByte(c.byte, &code), c.isKey) << int(c.byte);
    EXPECT_EQ(code, c.code) << int(c.byte);
  }
}

// An empty text has no lines and a final LF adds none, but two LFs in a row give an empty line
// between them. "ìììì" at 2 shows that characters are counted, not their two bytes each, and "ab"
// at 0 wraps as at 1.
TEST(WrappedLines, BreakAtLineEndsAndAtTheLastSpaceThatFits) {
  struct Case {
    const char* text;
    int columns;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 10, {}},
      {"abc", 10, {"abc"}},
      {"abc\n", 10, {"abc"}},
      {"a\r\nb\rc\n\nd", 10, {"a", "b", "c", "", "d"}},
      {"one two three", 7, {"one two", "three"}},  // the space at the break goes
      {"one two three", 6, {"one ", "two ", "three"}},
      {"one two", 3, {"one", "two"}},
      {"abcdefgh", 3, {"abc", "def", "gh"}},
      {"ìììì", 2, {"ìì", "ìì"}},
      {"ab", 0, {"a", "b"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    uint32_t offset = 0, start, length;
    uint32_t size = static_cast<uint32_t>(std::strlen(c.text));
    while (NextWrappedLine(c.text, size, c.columns, &offset, &start, &length)) {
      // Built from offset and length, since the lines are not NUL-terminated.
      lines.emplace_back(c.text + start, length);
    }
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

// "a && &b" checks that the scan skips the whole pair and goes on; stopping at its second '&'
// would return a space.
TEST(Mnemonics, AreTheCharacterAfterASingleAmpersand) {
  struct Case {
    const char* text;
    char mnemonic;
  };
  const Case cases[] = {{"&Installa", 'i'}, {"E&sci", 's'}, {"Sì a &tutti", 't'},
                        {"a && b", 0},      {"a && &b", 'b'}, {"none", 0},
                        {"end&", 0},        {"&9", '9'}};
  for (const Case& c : cases) EXPECT_EQ(MnemonicOf(c.text), c.mnemonic) << c.text;
}

// In "&a&b" both ampersands go but only the first mnemonic is marked. In "a && &b" the pair
// shrinks to one byte, which moves the mark to 4.
TEST(Mnemonics, StrippingDropsTheAmpersandAndMarksTheFirstMnemonic) {
  struct Case {
    const char* text;
    const char* shown;
    uint32_t mnemonicAt;
  };
  const Case cases[] = {{"&Installa", "Installa", 0}, {"E&sci", "Esci", 1},
                        {"a && &b", "a & b", 4},      {"none", "none", NoMnemonic},
                        {"end&", "end&", NoMnemonic}, {"&a&b", "ab", 0}};
  for (const Case& c : cases) {
    LabelText label = StripMnemonic(c.text, static_cast<uint32_t>(std::strlen(c.text)));
    EXPECT_STREQ(label.bytes, c.shown) << c.text;
    // The string comparison stops at the NUL, so the stored length is checked separately.
    EXPECT_EQ(label.length, std::strlen(c.shown)) << c.text;
    EXPECT_EQ(label.mnemonicAt, c.mnemonicAt) << c.text;
    // Each label owns its buffer, so it is released within the pass that made it.
    FreeLabel(&label);
  }
}

}  // namespace
}  // namespace sfx
