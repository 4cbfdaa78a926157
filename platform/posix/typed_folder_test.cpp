/*
 * Checks the folder helpers in two ways: tables of inputs drive ExpandHome and AbsoluteFolder
 * directly, and one test runs TakeTypedFolder and AbsoluteInstallFolder against the real process
 * environment. Refusals are checked by filling the output beforehand and finding it unchanged. The
 * last test alters HOME and the current folder, which belong to the whole process, so it puts both
 * back at its end.
 */
#include "platform/posix/typed_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"

namespace sfx {
namespace {

TEST(TypedFolder, ALeadingTildeAloneOrBeforeASlashIsTheHomeFolder) {
  struct Case {
    const char* typed;
    const char* home;
    const char* expected;  // null: refused
  } cases[] = {
      {"~", "/home/ada", "/home/ada"},
      {"~/", "/home/ada", "/home/ada/"},
      {"~/app", "/home/ada", "/home/ada/app"},
      {"~/app", "/home/ada/", "/home/ada/app"},
      {"~/app", "/", "/app"},
      {"~ada/app", "/home/ada", "~ada/app"},
      {"app/~", "/home/ada", "app/~"},
      {"./~/app", "/home/ada", "./~/app"},
      {"/opt/app", "", "/opt/app"},
      {"~/app", "", nullptr},
  };
  for (const Case& c : cases) {
    char out[64];
    // The marker shows that a refused call writes nothing, not even a NUL.
    std::strcpy(out, "untouched");
    EXPECT_EQ(ExpandHome(c.typed, c.home, out, sizeof out), c.expected != nullptr) << c.typed;
    EXPECT_STREQ(out, c.expected ? c.expected : "untouched") << c.typed;
  }
}

TEST(TypedFolder, AHomeThatDoesNotFitIsRefusedAndLeavesThePathAsItWas) {
  // Input and output are the same buffer here. The result would be 9 bytes of home and 12 of
  // "/application", 21 in all, so the size check must fail before anything is moved.
  char path[16] = "~/application";
  EXPECT_FALSE(ExpandHome(path, "/home/ada", path, sizeof path));
  EXPECT_STREQ(path, "~/application");
  char exact[16] = "~/app";
  EXPECT_TRUE(ExpandHome(exact, "/home/ada", exact, sizeof exact));  // 14 bytes and the NUL
  EXPECT_STREQ(exact, "/home/ada/app");
}

TEST(TypedFolder, AbsoluteFormsJoinTheCurrentFolderAndDropEmptyAndDotComponents) {
  struct Case {
    const char* path;
    const char* current;
    const char* expected;
  } cases[] = {
      {"kvr", "/home/ada", "/home/ada/kvr"},
      {"./kvr/", "/home/ada", "/home/ada/kvr"},
      {"a//./b", "/", "/a/b"},
      {".", "/home/ada", "/home/ada"},
      {"/opt//app/.", "/home/ada", "/opt/app"},
      {"../kvr", "/home/ada", "/home/ada/../kvr"},
      {"/", "/home/ada", "/"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_TRUE(AbsoluteFolder(c.path, c.current, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.expected) << c.path;
  }
  // The joined "/home/ada/kvr" has 13 characters and cannot fit in 8 bytes.
  char small[8] = "kept";
  EXPECT_FALSE(AbsoluteFolder("kvr", "/home/ada", small, sizeof small));
  EXPECT_STREQ(small, "kept");
}

// The outcome line is worded after a started program has made the install folder current: the
// folder keeps the absolute form it had when the user's current folder was still current.
TEST(TypedFolder, TheKeptAbsoluteFolderOutlivesAChangeOfTheCurrentFolder) {
  sfxtest::ScratchFolder scratch("typed-folder");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const char* savedHome = std::getenv("HOME");
  // A copy is needed because setenv may invalidate the pointer getenv returned.
  const std::string keptHome = savedHome ? savedHome : "";
  ASSERT_EQ(setenv("HOME", here, 1), 0);

  char typed[256] = "~/app";
  ASSERT_TRUE(TakeTypedFolder(typed, sizeof typed));
  EXPECT_EQ(std::string(typed), std::string(here) + "/app");

  // This second call replaces the folder kept by the first one.
  char relative[256] = "kvr";
  ASSERT_TRUE(TakeTypedFolder(relative, sizeof relative));
  EXPECT_STREQ(relative, "kvr");
  ASSERT_EQ(mkdir("kvr", 0700), 0);
  ASSERT_EQ(chdir("kvr"), 0);
  // Resolving "kvr" afresh from here would give "/kvr/kvr" under the starting folder, so this
  // result can come only from the kept form.
  EXPECT_EQ(std::string(AbsoluteInstallFolder("kvr")), std::string(here) + "/kvr");
  // A folder TakeTypedFolder did not return is made absolute from the current folder now.
  EXPECT_EQ(std::string(AbsoluteInstallFolder("sub")), std::string(here) + "/kvr/sub");
  ASSERT_EQ(chdir(here), 0);

  if (savedHome) {
    setenv("HOME", keptHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace sfx
