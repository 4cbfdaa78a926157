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

TEST(Utf8, DecodesWellFormedCharactersAndOneReplacementPerMalformedByte) {
  struct Case {
    std::string text;
    std::vector<uint32_t> values;
  };
  const Case cases[] = {
      {"a", {'a'}},
      {"\xC3\xA8", {0xE8}},
      {"\xE2\x82\xAC", {0x20AC}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xC2\x9B", {0x9B}},                                     // C1 is a character
      {"\xC0\xAF", {Replacement, Replacement}},                  // overlong lead
      {"\xE0\x80\xAF", {Replacement, Replacement, Replacement}},  // overlong form
      {"\xED\xA0\x80", {Replacement, Replacement, Replacement}},  // surrogate
      {"\xF4\x90\x80\x80", {Replacement, Replacement, Replacement, Replacement}},
      {"\xC3", {Replacement}},                                    // cut short
      {"\xC3" "a", {Replacement, 'a'}},
      {"\x80", {Replacement}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> values;
    const uint32_t length = static_cast<uint32_t>(c.text.size());
    for (uint32_t position = 0; position < length;) {
      values.push_back(DecodeCharacter(c.text.data(), length, &position));
    }
    EXPECT_EQ(values, c.values) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, EncodingADecodedCharacterGivesItsBytesBack) {
  for (const char* text : {"a", "\xC3\xA8", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x7F"}) {
    uint32_t position = 0;
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    char out[4];
    const int used = EncodeCharacter(DecodeCharacter(text, length, &position), out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(used)), text);
  }
}

TEST(Utf8, StepsOverWholeCharacters) {
  const char text[] = "a\xC3\xA8\xE2\x82\xAC" "b";
  const uint32_t length = sizeof text - 1;
  std::vector<uint32_t> forward, backward;
  for (uint32_t at = 0; at < length; at = NextCharacter(text, length, at)) forward.push_back(at);
  for (uint32_t at = length; at > 0;) backward.insert(backward.begin(), at = PreviousCharacter(text, at));
  EXPECT_EQ(forward, (std::vector<uint32_t>{0, 1, 3, 6}));
  EXPECT_EQ(backward, forward);
  EXPECT_EQ(NextCharacter(text, length, length), length);
}

TEST(ShownCharacter, ReplacesEveryControlCharacterSoNoneReachesTheTerminal) {
  struct Case {
    uint32_t value;
    bool unicode;
    uint32_t shown;
  };
  const Case cases[] = {
      {'a', true, 'a'},     {' ', true, ' '},     {'\t', true, ' '},   {0x1B, true, '?'},
      {0x07, true, '?'},    {0x00, true, '?'},    {0x1F, true, '?'},    {0x7F, true, '?'},
      {0x80, true, '?'},    {0x9B, true, '?'},    {0x9F, true, '?'},    {0xA0, true, 0xA0},
      {0xE8, true, 0xE8},   {0xE8, false, '?'},   {0x20AC, false, '?'}, {'~', false, '~'},
      {Replacement, true, Replacement},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownCharacter(c.value, c.unicode), c.shown) << std::hex << c.value;
  }
}

// The words Python prints for `script`, run with `arguments`.
std::vector<std::string> PythonWords(const std::string& script, const std::string& arguments) {
  FILE* pipe = popen(("python3 -c '" + script + "' " + arguments).c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) {
    EXPECT_EQ(pclose(pipe), 0);
  }
  std::vector<std::string> words;
  std::istringstream in(out);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Python's Unicode database says which characters are format characters (Cf). Its version may
// be older than the table's: a character the table adds must then be one Python does not know.
TEST(ShownCharacter, HidesEveryFormatCharacterAndNothingElse) {
  const std::vector<std::string> format = PythonWords(
      "import sys, unicodedata as u; print(*[c for c in range(0x110000) if u.category(chr(c)) == \"Cf\"])", "");
  ASSERT_GT(format.size(), 150u);
  std::set<uint32_t> expected;
  for (const std::string& word : format) expected.insert(static_cast<uint32_t>(std::stoul(word)));
  for (uint32_t c : {0x200Eu, 0x200Fu, 0x202Au, 0x202Eu, 0x2066u, 0x2069u, 0xFEFFu}) EXPECT_EQ(expected.count(c), 1u);
  std::string hidden;
  for (uint32_t c = 0xA0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool shownAsMark = ShownCharacter(c, true) == '?';
    if (expected.count(c) != 0) {
      EXPECT_TRUE(shownAsMark) << std::hex << c;
    } else if (shownAsMark) {
      hidden += " " + std::to_string(c);
    }
  }
  EXPECT_EQ(PythonWords("import sys, unicodedata as u; print(*[c for c in sys.argv[1:] if u.category(chr(int(c))) != \"Cn\"])",
                        hidden),
            std::vector<std::string>{})
      << "hidden, yet Python knows them as other than format characters:" << hidden;
  // A name that would read as a text file shows its mark.
  const char name[] = "report-\xE2\x80\xAEtxt.sh";
  char shown[3 * sizeof name];
  const size_t used = AppendShown(shown, name, sizeof name - 1);
  EXPECT_EQ(std::string(shown, used), "report-?txt.sh");
}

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
    KeyCode code = KeyCode::Character;
    EXPECT_EQ(KeyForByte(c.byte, &code), c.isKey) << int(c.byte);
    EXPECT_EQ(code, c.code) << int(c.byte);
  }
}

TEST(Utf8, LeadBytesTellHowManyBytesFollow) {
  struct Case {
    unsigned char byte;
    int count;
  };
  const Case cases[] = {{0x00, 0}, {0x7F, 0},  {0x80, -1}, {0xBF, -1}, {0xC0, -1}, {0xC1, -1},
                        {0xC2, 1}, {0xDF, 1},  {0xE0, 2},  {0xEF, 2},  {0xF0, 3},  {0xF4, 3},
                        {0xF5, -1}, {0xFF, -1}};
  for (const Case& c : cases) EXPECT_EQ(ContinuationCount(c.byte), c.count) << int(c.byte);
}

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
      lines.emplace_back(c.text + start, length);
    }
    EXPECT_EQ(lines, c.lines) << c.text;
  }
}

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
    EXPECT_EQ(label.length, std::strlen(c.shown)) << c.text;
    EXPECT_EQ(label.mnemonicAt, c.mnemonicAt) << c.text;
    FreeLabel(&label);
  }
}

}  // namespace
}  // namespace sfx
