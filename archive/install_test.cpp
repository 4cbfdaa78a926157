/*
 * Checks two path helpers by plain comparison. The first test walks a table: it puts an install
 * path in the global InstallPath, lets ApplyTemplatesRule shorten an entry in place, then compares
 * both the changed entry and the returned destination. The second feeds LaunchPath rooted,
 * relative, blank-holding and drive-letter paths.
 */
#include "archive/install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "archive/state.h"

namespace sfx {
namespace {

// Test paths are written with '|' for the native separator.
std::string Native(const char* text) {
  std::string s = text;
  for (char& c : s) if (c == '|') c = config::NativeSeparator;
  return s;
}

TEST(ApplyTemplatesRule, PlacesTheTemplatesFolderThreeLevelsAboveTheInstallFolder) {
  const struct {
    const char* installPath;
    const char* entry;
    const char* entryAfter;
    const char* destination;  // empty: the entry goes below the install folder
  } cases[] = {
      {"c|a|b|c|d", "x|templates|t.dot", "templates|t.dot", "c|a|templates|t.dot"},
      {"c|a|b|c|d|", "x|MyTemplates|t.dot", "MyTemplates|t.dot", "c|a|MyTemplates|t.dot"},
      {"c|a|b|c|d", "templates|t.dot", "templates|t.dot", "c|a|templates|t.dot"},
      {"a|b", "x|templates|t.dot", "templates|t.dot", "templates|t.dot"},
      {"c|a|b|c|d", "docs|readme.txt", "readme.txt", ""},
      {"c|QJ|Zant3|x", "x|templates|t.dot", "templates|t.dot", ""},
  };
  for (const auto& c : cases) {
    // The rule reads this global, so it must be set before the call. In the first case c|a|b|c|d
    // loses d, c and b, and the destination becomes c|a|templates|t.dot.
    std::strcpy(InstallPath, Native(c.installPath).c_str());
    Text entry(Native(c.entry).c_str());
    const Text destination = ApplyTemplatesRule(entry);
    EXPECT_EQ(std::string(entry.c_str()), Native(c.entryAfter)) << c.entry;
    EXPECT_EQ(std::string(destination.c_str()), Native(c.destination)) << c.entry;
  }
  // InstallPath outlives the test, so it is emptied for whatever runs next.
  InstallPath[0] = '\0';
}

TEST(LaunchPath, AnchorsRelativePathsAtTheCurrentFolderAndQuotesBlanks) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  std::string here = cwd;
  // A current folder that is the root already ends in a separator, and a second one would spoil
  // the expected path.
  if (here.back() != config::NativeSeparator) here += config::NativeSeparator;
  EXPECT_EQ(std::string(LaunchPath(Text(Native("|opt|a|zant.exe").c_str())).c_str()), Native("|opt|a|zant.exe"));
  EXPECT_EQ(std::string(LaunchPath(Text("kvr/bin/setup.exe")).c_str()), here + "kvr/bin/setup.exe");
  EXPECT_EQ(std::string(LaunchPath(Text(Native("|my books|zant.exe").c_str())).c_str()),
            "\"" + Native("|my books|zant.exe") + "\"");
  // A drive-letter path counts as anchored on every platform the test runs on, and its mixed
  // separators stay as they are.
  EXPECT_EQ(std::string(LaunchPath(Text("c:\\kvr\\bin/setup.exe")).c_str()), "c:\\kvr\\bin/setup.exe");
}

}  // namespace
}  // namespace sfx
