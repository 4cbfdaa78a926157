#include "archive/walk.h"

#include <gtest/gtest.h>

namespace sfx {
namespace {

struct NameCase {
  const char* name;
  bool safe;
};

TEST(IsSafeEntryName, RefusesNamesThatLeaveTheTargetFolder) {
  const NameCase cases[] = {
      {"readme.txt", true},
      {"docs/readme.txt", true},
      {"docs\\sub\\readme.txt", true},
      {"dir/", true},
      {"..foo", true},
      {"foo..", true},
      {"a/..b/c", true},
      {"a/.../c", true},
      {"./a", true},
      {"1:x", true},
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
    EXPECT_EQ(IsSafeEntryName(Text(c.name)), c.safe) << c.name;
  }
}

TEST(IsFolderEntry, IsTrueForNamesEndingInEitherSeparator) {
  EXPECT_TRUE(IsFolderEntry(Text("dir/")));
  EXPECT_TRUE(IsFolderEntry(Text("a\\b\\")));
  EXPECT_FALSE(IsFolderEntry(Text("dir/file")));
  EXPECT_FALSE(IsFolderEntry(Text("")));
}

TEST(ResetWalkState, FormsTheLocalHeaderSignatureAndTheCompiledOffset) {
  ResetWalkState();
  EXPECT_EQ(ExpectedSignature, 0x04034B50u);
  EXPECT_EQ(ArchiveOffset, config::ImageSize + 8);
  EXPECT_EQ(SelectionIndex, -1);
}

}  // namespace
}  // namespace sfx
