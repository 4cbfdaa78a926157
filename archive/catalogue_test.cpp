/*
 * Runs two name helpers of the catalogue over tables of inputs and expected answers. IsLicenceName
 * is tried without any state, while PathBelowInstallPath reads the global InstallPath, so its test
 * fills that buffer before each call and empties it at the end.
 */
#include "archive/catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/state.h"

namespace sfx {
namespace {

TEST(IsLicenceName, LooksAtTheFirstSevenLettersOfTheFileNameInAnyCase) {
  const struct {
    const char* name;
    bool licence;
  } cases[] = {
      {"!!license.txt", true}, {"!!LICENZA.TXT", true}, {"docs/!!licence", true},
      {"a\\b\\!!License", true}, {"!!licen", true},     {"!!lic.txt", false},
      {"x!!license.txt", false}, {"!!licen/readme", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLicenceName(Text(c.name)), c.licence) << c.name;
}

TEST(PathBelowInstallPath, JoinsWithOneNativeSeparatorAndNativeSeparatorsInTheName) {
  const char sep = config::NativeSeparator;
  const struct {
    const char* installPath;
    const char* entry;
    const char* expected;  // '|' stands for the native separator
  } cases[] = {
      {"kvr", "readme.txt", "kvr|readme.txt"},
      {"kvr|", "bin/tool.exe", "kvr|bin|tool.exe"},
      {"kvr", "bin\\data\\x.dat", "kvr|bin|data|x.dat"},
      {"|", "a.txt", "|a.txt"},
  };
  // Dropping one trailing separator before adding it back is what keeps a root install path whole:
  // `|` becomes empty, then `|`, then `|a.txt`.
  for (const auto& c : cases) {
    std::string install = c.installPath, expected = c.expected;
    for (char& ch : install) if (ch == '|') ch = sep;
    for (char& ch : expected) if (ch == '|') ch = sep;
    std::strcpy(InstallPath, install.c_str());
    EXPECT_EQ(std::string(PathBelowInstallPath(Text(c.entry)).c_str()), expected) << c.entry;
  }
  InstallPath[0] = '\0';
}

}  // namespace
}  // namespace sfx
