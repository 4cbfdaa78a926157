/*
 * Checks which entry names may be created below the target folder, how folder entries are told
 * apart, and what state a reset leaves. Despite the names involved, no archive is walked. Each
 * name is judged with the Windows rules off and on, so the tables show which refusals hold
 * everywhere and which only there.
 */
#include "archive/walk.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

struct NameCase {
  const char* name;
  bool safe;
};

struct PlatformNameCase {
  const char* name;
  bool safeOnPosix;
  bool safeOnWindows;
};

// A device name is matched on the part before the first dot with trailing blanks dropped, so "NUL
// .txt" and "Aux.tar.gz" are refused while "console.txt" and "com10" pass. It counts in any
// component, as "prn/inside.txt" shows. "../con" is refused under both rules because it leaves the
// folder.
TEST(IsSafeEntryName, RefusesWhatWindowsCannotCreateOnlyWithTheWindowsRules) {
  // One literal is split before its "4" because a hex escape takes in every hex digit that
  // follows.
  const PlatformNameCase cases[] = {
      {"readme.txt", true, true},
      {"docs/a.b.c", true, true},
      {"./a", true, true},
      {"console.txt", true, true},
      {"com10", true, true},
      {"com1x.txt", true, true},
      {"lpt10", true, true},
      {"conin.txt", true, true},
      {"nul_.txt", true, true},
      {"com\xC2\xB9" "4", true, true},
      {"caff\xC3\xA8 .txt", true, true},
      {"lpt0.txt", true, false},
      {"COM0", true, false},
      {"NUL .txt", true, false},
      {"nul  . .txt", true, false},
      {"Con..txt", true, false},
      {"docs/aux .log", true, false},
      {"COM\xC2\xB9.txt", true, false},      // superscript one, UTF-8
      {"lpt\xC2\xB2", true, false},          // superscript two
      {"Com\xC2\xB3 .x", true, false},       // superscript three, blank before the extension
      {"LPT\xB9.txt", true, false},          // superscript one, code page 1252
      {"CONIN$", true, false},
      {"conout$.txt", true, false},
      {"a*.txt", true, false},
      {"be?ore.txt", true, false},
      {"pipe|.txt", true, false},
      {"quote\".txt", true, false},
      {"less<.txt", true, false},
      {"more>.txt", true, false},
      {"folder./file.txt", true, false},
      {"folder /file.txt", true, false},
      {"nullify/x", true, true},
      {"a/auxiliary", true, true},
      {"CON", true, false},
      {"con.txt", true, false},
      {"Aux.tar.gz", true, false},
      {"sub/NUL", true, false},
      {"prn/inside.txt", true, false},
      {"COM1", true, false},
      {"com9.log", true, false},
      {"LPT1", true, false},
      {"lpt9.x", true, false},
      {"name.", true, false},
      {"name ", true, false},
      {"dir./x", true, false},
      {"file.txt:stream", true, false},
      {"a\\b:c", true, false},
      {"1:x", true, false},
      {"foo..", true, false},
      {"a/.../c", true, false},
      {"../con", false, false},
  };
  for (const PlatformNameCase& c : cases) {
    EXPECT_EQ(IsSafeEntryName(Text(c.name), false), c.safeOnPosix) << c.name;
    EXPECT_EQ(IsSafeEntryName(Text(c.name), true), c.safeOnWindows) << c.name;
  }
}

// A ".." component is refused wherever it stands, even in "a/..", which would stay inside the
// folder. Only a whole component counts, so "..foo" and "a/..b/c" pass. Both separators and drive
// prefixes are recognised under either set of rules.
TEST(IsSafeEntryName, RefusesNamesThatLeaveTheTargetFolder) {
  const NameCase cases[] = {
      {"readme.txt", true},
      {"docs/readme.txt", true},
      {"docs\\sub\\readme.txt", true},
      {"dir/", true},
      {"..foo", true},
      {"a/..b/c", true},
      {"./a", true},
      {"", false},
      {"/etc/passwd", false},
      {"\\windows\\x", false},
      {"C:evil.txt", false},
      {"c:\\evil.txt", false},
      {"..", false},
      {"../x", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"a\\..\\x", false},
      {"a/..", false},
      {"a/b/..\\", false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(IsSafeEntryName(Text(c.name), false), c.safe) << c.name;
    EXPECT_EQ(IsSafeEntryName(Text(c.name), true), c.safe) << c.name;
  }
}

// Gives 2 * folders + 1 bytes, so 2047 folders make 4,095 and 2048 make 4,097.
std::string Deep(int folders) {
  std::string name;
  for (int i = 0; i < folders; ++i) name += "a/";
  return name + "f";
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Without the Windows rules the limit counts bytes: 4,095 pass and 4,096 do not. With them it
// counts UTF-16 units: 259 pass and 260 do not. Hence 129 four-byte characters plus "n" pass at 2
// * 129 + 1 = 259, while 130 of them reach 260.
TEST(IsSafeEntryName, RefusesControlCharactersAndNamesThatReachThePathLimit) {
  const struct {
    std::string name;
    bool safeOnPosix;
    bool safeOnWindows;
  } cases[] = {
      {"riga\nnuova.txt", false, false},
      {"colore\x1B[31m.txt", false, false},
      {"a\tb", false, false},
      {"\x01", false, false},
      {"dir\x1F/x", false, false},
      {"del\x7F", false, false},
      {"caf\xC3\xA9 \xE2\x80\xAE.txt", true, true},  // shown with a mark, not refused
      {"~ !#$%&'()+,;=@[]^_`{}", true, true},
      {std::string(259, 'n'), true, true},
      {std::string(260, 'n'), true, false},
      {Repeat("\xC3\xA8", 259), true, true},      // 518 bytes, 259 UTF-16 units
      {Repeat("\xC3\xA8", 260), true, false},
      {Repeat("\xF0\x9F\x98\x80", 130), true, false},  // two units each beyond the basic plane
      {Repeat("\xF0\x9F\x98\x80", 129) + "n", true, true},
      {std::string(4095, 'n'), true, false},
      {std::string(4096, 'n'), false, false},
      {Deep(2047), true, false},  // 4,095 bytes
      {Deep(2048), false, false},
  };
  for (const auto& c : cases) {
    const Text name(c.name.c_str(), static_cast<int32_t>(c.name.size()));
    // Names here run to thousands of bytes, so a failure prints the first 40 and the size.
    EXPECT_EQ(IsSafeEntryName(name, false), c.safeOnPosix) << c.name.substr(0, 40) << " (" << c.name.size() << ")";
    EXPECT_EQ(IsSafeEntryName(name, true), c.safeOnWindows) << c.name.substr(0, 40) << " (" << c.name.size() << ")";
  }
}

// The empty name has no last character to look at and must still give false.
TEST(IsFolderEntry, IsTrueForNamesEndingInEitherSeparator) {
  EXPECT_TRUE(IsFolderEntry(Text("dir/")));
  EXPECT_TRUE(IsFolderEntry(Text("a\\b\\")));
  EXPECT_FALSE(IsFolderEntry(Text("dir/file")));
  EXPECT_FALSE(IsFolderEntry(Text("")));
}

// The signature is the ZIP local header's "PK" 03 04 read as a little-endian number. The 8 is
// written out instead of PayloadPrefixSize, so that a change to the prefix's length fails here.
// The reset comes first because this state is shared by the whole process.
TEST(ResetWalkState, FormsTheLocalHeaderSignatureAndTheCompiledOffset) {
  ResetWalkState();
  EXPECT_EQ(ExpectedSignature, 0x04034B50u);
  EXPECT_EQ(ArchiveOffset, config::ImageSize + 8);
  EXPECT_EQ(SelectionIndex, -1);
}

}  // namespace
}  // namespace sfx
