// How text is shown: the rule the POSIX front ends, the stub's report lines and mksfx share.
#include "platform/posix/shown_text.h"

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
  // Each bad byte must yield its own Replacement. E0 80 AF would decode to 0x2F, which needs only
  // one byte, so E0 is replaced and the walk moves one byte; 80 and AF then cannot start a
  // character and are replaced in turn. F4 90 80 80 would be 0x110000, one past the last code
  // point, and gives four.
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
    // The loop has no increment of its own: it ends only because DecodeCharacter moves position by
    // at least one byte, even on malformed input.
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
    // EncodeCharacter adds no terminating NUL, so the result is compared through its returned
    // length.
    char out[4];
    const int used = EncodeCharacter(DecodeCharacter(text, length, &position), out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(used)), text);
  }
}

TEST(Utf8, StepsOverWholeCharacters) {
  // The literal is split before b because a hex escape takes in every hex digit that follows it.
  // The characters start at 0, 1, 3 and 6, and the length is 7 without the NUL.
  const char text[] = "a\xC3\xA8\xE2\x82\xAC" "b";
  const uint32_t length = sizeof text - 1;
  std::vector<uint32_t> forward, backward;
  for (uint32_t at = 0; at < length; at = NextCharacter(text, length, at)) forward.push_back(at);
  // Walks from 7 to 6, 3, 1 and 0, inserting each offset at the front so that the list ends up
  // ascending like the forward one.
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
  // The script stands in single quotes for the shell, so it must contain none itself; arguments
  // are unquoted and split at spaces.
  FILE* pipe = popen(("python3 -c '" + script + "' " + arguments).c_str(), "r");
  // A fatal assertion cannot be used in a function that returns a value, so the code below checks
  // pipe again.
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  if (pipe) {
    // A failed Python run must fail here: its empty output would otherwise pass for the empty list
    // that one caller expects.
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
  // Stops before the long loop if the list came back implausibly short.
  ASSERT_GT(format.size(), 150u);
  std::set<uint32_t> expected;
  for (const std::string& word : format) expected.insert(static_cast<uint32_t>(std::stoul(word)));
  for (uint32_t c : {0x200Eu, 0x200Fu, 0x202Au, 0x202Eu, 0x2066u, 0x2069u, 0xFEFFu}) EXPECT_EQ(expected.count(c), 1u);
  std::string hidden;
  // Starts above the C1 controls, which are also shown as '?' without being format characters. '?'
  // itself (0x3F) lies below the range too, so a '?' result here means the character was replaced.
  for (uint32_t c = 0xA0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool shownAsMark = ShownCharacter(c, true) == '?';
    if (expected.count(c) != 0) {
      EXPECT_TRUE(shownAsMark) << std::hex << c;
    } else if (shownAsMark) {
      hidden += " " + std::to_string(c);
    }
  }
  // Python drops the unassigned code points (Cn) from the hidden ones, so whatever it prints is a
  // character wrongly hidden. With nothing hidden it prints a blank line, which gives no words.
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


TEST(Utf8, LeadBytesTellHowManyBytesFollow) {
  struct Case {
    unsigned char byte;
    int count;
  };
  // The values sit on both sides of each change in the result: C2 is the first valid two-byte
  // lead, F4 the last four-byte one.
  const Case cases[] = {{0x00, 0}, {0x7F, 0},  {0x80, -1}, {0xBF, -1}, {0xC0, -1}, {0xC1, -1},
                        {0xC2, 1}, {0xDF, 1},  {0xE0, 2},  {0xEF, 2},  {0xF0, 3},  {0xF4, 3},
                        {0xF5, -1}, {0xFF, -1}};
  for (const Case& c : cases) EXPECT_EQ(ContinuationCount(c.byte), c.count) << int(c.byte);
}

TEST(AppendShownCharacters, ShowsEveryCharacterAsOneReportLineDoesLineBreaksIncluded) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // CR LF becomes two marks here because each character counts by itself, where AppendShown would
  // give a single space. The cut C3 grows from one byte to the three of U+FFFD.
  const Case cases[] = {
      {"plain.txt", "plain.txt"},
      {"bad\x1b[2J.txt", "bad?[2J.txt"},
      {"two\nlines\r\n", "two?lines??"},
      {"tab\there", "tab here"},
      {"del\x7f", "del?"},
      {"d\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0"},
      {"c1\xc2\x9b", "c1?"},
      {"cut\xc3", "cut\xef\xbf\xbd"},
      {"rlo\xe2\x80\xaetxt.sh", "rlo?txt.sh"},
  };
  for (const Case& c : cases) {
    std::vector<char> shown(3 * c.text.size() + 1);
    const size_t used = AppendShownCharacters(shown.data(), c.text.data(), static_cast<uint32_t>(c.text.size()));
    EXPECT_EQ(std::string(shown.data(), used), c.shown) << c.text;
  }
}

}  // namespace
}  // namespace sfx
