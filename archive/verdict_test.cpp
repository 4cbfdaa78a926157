/*
 * Runs tables of entry names, flags, methods and launch commands through the deciding functions
 * and compares the verdicts. Most name cases are judged under two sets of rules from the same row,
 * so a change meant for one stub shows if it also moves the other. No archive is opened: each
 * input is built in memory. Expected launch entries are written with a placeholder separator and
 * turned into the build's own before comparing.
 */
#include "archive/verdict.h"

#include <gtest/gtest.h>

#include <string>

namespace sfx {
namespace {

// The values go in by position: WindowsNames, Cp437Names, SymbolicLinks. Reordering those fields
// would change both sets without a compile error, since all three are bool.
constexpr NameRules Posix{false, true, true};
constexpr NameRules Windows{true, false, false};

std::string AsString(const Text& t) { return std::string(t.c_str(), static_cast<size_t>(t.size())); }

// "bin|start.sh" becomes "bin/start.sh" or "bin\start.sh" with the build, so one table serves
// both. The bar is free for this because no expected entry holds a real one.
std::string Native(const char* text) {
  std::string s = text;
  for (char& c : s) if (c == '|') c = config::NativeSeparator;
  return s;
}

TEST(NameAsWritten, CutsAtTheFirstNulAndConvertsUnmarkedNonUtf8NamesOnlyWithCodePage437Rules) {
  const struct {
    // A counted string, since two rows carry a NUL that must not end the input: the 4 bytes 61 82
    // 00 62 are cut to 61 82, and only then does 82 become C3 A9.
    std::string stored;
    uint16_t flags;
    std::string posix;    // with the POSIX stub's rules
    std::string windows;  // with the Windows stub's rules: bytes as stored, cut at the NUL
  } cases[] = {
      {"d\x82j\x85/\xB0.txt", 0, "d\xC3\xA9j\xC3\xA0/\xE2\x96\x91.txt", "d\x82j\x85/\xB0.txt"},
      {"caf\xC3\xA9.txt", 0, "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},  // UTF-8 without the mark
      {"caf\xC3\xA9.txt", FlagUtf8Name, "caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"bad\xE9", FlagUtf8Name, "bad\xE9", "bad\xE9"},  // marked: as stored
      {std::string("a\x82\0b", 4), 0, "a\xC3\xA9", "a\x82"},  // cut before the NUL first
      {std::string("\0evil.sh", 8), 0, "", ""},
      {"plain.txt", 0, "plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) {
    const auto length = static_cast<uint16_t>(c.stored.size());
    EXPECT_EQ(AsString(NameAsWritten(c.stored.data(), length, c.flags, Posix)), c.posix) << c.stored;
    EXPECT_EQ(AsString(NameAsWritten(c.stored.data(), length, c.flags, Windows)), c.windows) << c.stored;
  }
}

// "../a.txt" with bzip2 fails on both counts and must come back as UnsafeName, which fixes the
// order. "dir/" passes with the strong encryption flag that refuses "a.txt".
TEST(RefusalOf, JudgesTheNameBeforeTheMethodAndLetsFoldersHaveAnyMethod) {
  const struct {
    const char* name;
    uint16_t flags;
    uint16_t method;
    Verdict posix;
    Verdict windows;
  } cases[] = {
      {"a.txt", 0, MethodDeflated, Verdict::Accepted, Verdict::Accepted},
      {"a.txt", FlagEncrypted, MethodStored, Verdict::Accepted, Verdict::Accepted},
      {"a.txt", 0, MethodBzip2, Verdict::UnknownMethod, Verdict::UnknownMethod},
      {"a.txt", FlagEncrypted | FlagStrongEncryption, MethodDeflated, Verdict::UnknownMethod, Verdict::UnknownMethod},
      {"dir/", 0, MethodLzma, Verdict::Accepted, Verdict::Accepted},
      {"dir/", FlagStrongEncryption, MethodStored, Verdict::Accepted, Verdict::Accepted},
      {"../a.txt", 0, MethodBzip2, Verdict::UnsafeName, Verdict::UnsafeName},
      {"", 0, MethodStored, Verdict::UnsafeName, Verdict::UnsafeName},
      {"tab\there", 0, MethodStored, Verdict::UnsafeName, Verdict::UnsafeName},
      {"con.txt", 0, MethodStored, Verdict::Accepted, Verdict::UnsafeName},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalOf(Text(c.name), c.flags, c.method, Posix), c.posix) << c.name;
    EXPECT_EQ(RefusalOf(Text(c.name), c.flags, c.method, Windows), c.windows) << c.name;
  }
}

TEST(RefusalOf, RefusesANameThatCodePage437MakesTooLongForThePathLimit) {
  // 1,500 stored bytes become 4,500 bytes of UTF-8: within the limit as stored, past it as written.
  const std::string stored(1500, '\xB0');
  const Text name = NameAsWritten(stored.data(), static_cast<uint16_t>(stored.size()), 0, Posix);
  EXPECT_EQ(RefusalOf(name, 0, MethodStored, Posix), Verdict::UnsafeName);
  // The stored bytes skip the conversion here and pass, so the refusal above comes from the
  // converted length alone.
  EXPECT_EQ(RefusalOf(TextFromCounted(stored.data(), 1500), 0, MethodStored, Posix), Verdict::Accepted);
}

TEST(NeedsUnlocking, HoldsForEncryptedFilesButNotFolders) {
  EXPECT_TRUE(NeedsUnlocking(Text("a.txt"), FlagEncrypted));
  EXPECT_FALSE(NeedsUnlocking(Text("a.txt"), 0));
  EXPECT_FALSE(NeedsUnlocking(Text("dir/"), FlagEncrypted));
}

TEST(VerdictText, GivesEveryRefusalItsOwnWordsAndAcceptanceNone) {
  // A verdict left out of this list is not checked for words of its own.
  const Verdict refusals[] = {Verdict::UnsafeName, Verdict::UnknownMethod, Verdict::NeedsPassword,
                              Verdict::WrongPassword, Verdict::CrcFailed};
  EXPECT_STREQ(VerdictText(Verdict::Accepted), "");
  for (Verdict a : refusals) {
    EXPECT_STRNE(VerdictText(a), "");
    for (Verdict b : refusals) {
      if (a != b) {
        EXPECT_STRNE(VerdictText(a), VerdictText(b));
      }
    }
  }
}

// In "bin/../../outside.sh" the first ".." takes back "bin" and the second finds nothing to take
// back, so LeavesFolder is set. An empty command counts as a bare name instead. Entry is empty in
// all these cases and for rooted programs, so the flags have to be read before it is used.
TEST(LaunchProgramOf, TakesTheProgramAsTheInstallNamesItsEntries) {
  const struct {
    const char* command;
    const char* program;
    const char* entry;  // '|' for the build separator
    bool rooted, bare, leaves;
  } cases[] = {
      {"./tool.sh", "./tool.sh", "tool.sh", false, false, false},
      {"tool.sh --quiet", "tool.sh", "tool.sh", false, true, false},
      {"\t bin//./start.sh a b", "bin//./start.sh", "bin|start.sh", false, false, false},
      {"\"my app/run me.sh\" -x", "my app/run me.sh", "my app|run me.sh", false, false, false},
      {"bin\\..\\setup.exe", "bin\\..\\setup.exe", "setup.exe", false, false, false},
      {"../outside.sh", "../outside.sh", "", false, false, true},
      {"bin/../../outside.sh", "bin/../../outside.sh", "", false, false, true},
      {"./", "./", "", false, false, true},
      {"/usr/bin/env x", "/usr/bin/env", "", true, false, false},
      {"c:\\tools\\x.exe", "c:\\tools\\x.exe", "", true, false, false},
      {"", "", "", false, true, false},
  };
  for (const auto& c : cases) {
    const LaunchProgram launch = LaunchProgramOf(Text(c.command));
    EXPECT_EQ(AsString(launch.Program), c.program) << c.command;
    EXPECT_EQ(AsString(launch.Entry), Native(c.entry)) << c.command;
    EXPECT_EQ(launch.Rooted, c.rooted) << c.command;
    EXPECT_EQ(launch.BareName, c.bare) << c.command;
    EXPECT_EQ(launch.LeavesFolder, c.leaves) << c.command;
  }
}

// The second argument must come in already lowered. The last pair differs only in 89 against A9,
// the same 0x20 that parts ASCII letters, so it catches folding applied to bytes outside A-Z.
TEST(CommandNamesFile, MatchesTheWholeCommandIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(CommandNamesFile(Text("Setup.SH"), Text("setup.sh")));
  EXPECT_FALSE(CommandNamesFile(Text("setup.sh --quiet"), Text("setup.sh")));
  EXPECT_FALSE(CommandNamesFile(Text("./setup.sh"), Text("setup.sh")));
  EXPECT_FALSE(CommandNamesFile(Text("\xC3\x89.sh"), Text("\xC3\xA9.sh")));
}

// "zantxreg.exe" fails only on its sixth character. "zant.exe" passes because its sixth is the "e"
// of the extension, and "zant" has no sixth character at all.
TEST(IsLauncherName, WantsZantAtTheStartNoRSixthAndExeAtTheEnd) {
  const struct {
    const char* name;
    bool launcher;
  } cases[] = {
      {"zantdemo.exe", true}, {"zant2.exe", true},  {"zant.exe", true},      {"zantxreg.exe", false},
      {"zant.txt", false},    {"xzant.exe", false}, {"zantdemo.exe2", false}, {"zant", false},
      {"zanr.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLauncherName(Text(c.name)), c.launcher) << c.name;
}

}  // namespace
}  // namespace sfx
