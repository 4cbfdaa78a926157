/*
 * Checks the path helpers for both path styles in one build, and the file-system helpers against a
 * real scratch folder. The text-only helpers run from tables that pair a style and an input with
 * the expected result. Tests that touch the disk use a fixture whose folder is the current one
 * while they run, so relative names land inside it. Windows-style searches and creations run there
 * too: they show which names the helpers ask for, not how a Windows disk would answer.
 */
#include "support/paths.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sfx {
namespace {

namespace fs = std::filesystem;

constexpr PathStyle Win = PathStyle::Windows;
constexpr PathStyle Posix = PathStyle::Posix;

// Copies by the counted size, so a NUL inside a Text would take part in the comparison instead of
// ending it.
std::string Str(const Text& t) { return std::string(t.c_str(), static_cast<size_t>(t.size())); }

// A fresh folder for one test, removed with everything in it afterwards. The test's current
// folder is moved there and restored, so relative paths land inside it.
class TempTree : public ::testing::Test {
 protected:
  // Entry names of the current folder.
  static std::set<std::string> Names() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
    return names;
  }
  // Takes the path by value because PathExists may rewrite its separators in place; the caller's
  // string keeps its spelling.
  bool Exists(std::string path, PathStyle style) { return PathExists(path.data(), style); }

  // Must stay declared before root_: members are initialised in declaration order, and root_ is
  // bound to what scratch_ returns.
  sfxtest::ScratchFolder scratch_{"paths"};
  const fs::path& root_ = scratch_.Root();
};

struct PathCase {
  PathStyle style;
  const char* input;
  const char* expected;
};

std::string Describe(const PathCase& c) {
  return std::string(c.style == Win ? "windows " : "posix ") + "'" + c.input + "'";
}

TEST(ToBackslashesTest, MakesEverySeparatorTheStylesOwn) {
  // Characters are replaced one for one, so a doubled separator stays doubled, and ':' is left
  // alone in either style.
  const PathCase cases[] = {
      {Win, "a/b//c", "a\\b\\\\c"},
      {Win, "a\\b:c", "a\\b:c"},
      {Win, "", ""},
      {Posix, "a\\b\\\\c", "a/b//c"},
      {Posix, "a/b:c", "a/b:c"},
      {Posix, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ToBackslashes(c.input, c.style)), c.expected) << Describe(c);
    std::string buffer = c.input;
    // Compares addresses: the in-place form has to hand back the buffer it was given.
    EXPECT_EQ(ToBackslashesInPlace(buffer.data(), c.style), buffer.data()) << Describe(c);
    EXPECT_EQ(buffer, c.expected) << Describe(c);
  }
}

TEST(ToBackslashesTest, InPlaceStopsAtTheNul) {
  // The second '/' lies behind the first NUL, outside the text, so it must keep its value.
  char buffer[] = {'a', '/', '\0', '/', '\0'};
  ToBackslashesInPlace(buffer, Win);
  EXPECT_EQ(buffer[1], '\\');
  EXPECT_EQ(buffer[3], '/');
}

TEST(FileNameOfTest, TakesTheTextAfterTheLastSeparator) {
  // ':' ends a folder part for Windows only, so "a/b\c:d.txt" gives "d.txt" there and "c:d.txt"
  // for POSIX.
  const PathCase cases[] = {
      {Win, "a/b\\c:d.txt", "d.txt"},
      {Win, "c.txt", "c.txt"},
      {Win, "dir\\", ""},
      {Win, "C:x", "x"},
      {Win, "", ""},
      {Posix, "a/b\\c:d.txt", "c:d.txt"},
      {Posix, "c.txt", "c.txt"},
      {Posix, "dir/", ""},
      {Posix, "dir\\", ""},
      {Posix, "/x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(FileNameOf(c.input, c.style)), c.expected) << Describe(c);
}

TEST(FileNameOfTest, KeepsAtMost255Characters) {
  // The name starts at index 4, after "dir/". The smaller of its 300 characters and the limit of
  // 255 is taken from the front, so the tail is what gets lost.
  const std::string name(300, 'n');
  for (PathStyle style : {Win, Posix}) {
    const Text result = FileNameOf(Text(("dir/" + name).c_str()), style);
    EXPECT_EQ(Str(result), name.substr(0, 255));
  }
}

TEST(FolderOfTest, TakesTheFolderPart) {
  // "C:x" is its own folder because it has three characters and a ':'; "C:xy" has four, so it is
  // cut behind the ':' and gives "C:". A leading separator is dropped for Windows ("\file" gives
  // "") but kept as the root for POSIX ("/x" gives "/").
  const PathCase cases[] = {
      {Win, "C:\\", "C:\\"},
      {Win, "C:\\dir\\file", "C:\\dir"},
      {Win, "C:\\file", "C:\\"},
      {Win, "C:/file", "C:/"},
      {Win, "file", ""},
      {Win, "\\file", ""},
      {Win, "C:x", "C:x"},
      {Win, "a:\\", "a:\\"},
      {Win, "C:xy", "C:"},
      {Win, "C:x.txt", "C:"},
      {Win, "ab\\c", "ab"},
      {Win, "C:\\a\\b\\", "C:\\a\\b"},
      {Win, "a/b", "a"},
      {Win, "", ""},
      {Posix, "/", "/"},
      {Posix, "/x", "/"},
      {Posix, "/dir/file", "/dir"},
      {Posix, "/a/b/", "/a/b"},
      {Posix, "file", ""},
      {Posix, "ab/c", "ab"},
      {Posix, "ab\\c", "ab"},
      {Posix, "C:x", ""},
      {Posix, "C:/x", "C:"},
      {Posix, "a:b/c:d", "a:b"},
      {Posix, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(FolderOf(c.input, c.style)), c.expected) << Describe(c);
}

TEST(DropTrailingBackslashTest, DropsOneBuildSeparatorOnly) {
  const PathCase cases[] = {
      {Win, "C:\\a\\", "C:\\a"},
      {Win, "C:\\a/", "C:\\a/"},
      {Win, "a\\\\", "a\\"},
      {Win, "\\", ""},
      {Win, "", ""},
      {Win, "abc", "abc"},
      {Posix, "/a/", "/a"},
      {Posix, "/a\\", "/a\\"},
      {Posix, "a//", "a/"},
      {Posix, "/", ""},
      {Posix, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(DropTrailingBackslash(c.input, c.style)), c.expected) << Describe(c);
}

struct PatternCase {
  PathStyle style;
  const char* path;
  const char* pattern;
  const char* pathAfter;  // what the caller's buffer holds afterwards
};

TEST(PathSearchPatternTest, ListsAFolderOrConvertsThePathInPlace) {
  // Only the style's own separator at the end asks for a listing. "C:\x/" ends in the other one,
  // so it gets no "*.*" and is converted in place, while "C:/x\" gets the pattern on a copy and
  // keeps its '/'.
  const PatternCase cases[] = {
      {Win, "C:\\x\\", "C:\\x\\*.*", "C:\\x\\"},
      {Win, "C:/x\\", "C:\\x\\*.*", "C:/x\\"},
      {Win, "C:/x/y.txt", "C:\\x\\y.txt", "C:\\x\\y.txt"},
      {Win, "C:\\x/", "C:\\x\\", "C:\\x\\"},
      {Posix, "/x/", "/x/*.*", "/x/"},
      {Posix, "a\\x/", "a/x/*.*", "a\\x/"},
      {Posix, "a\\x\\y.txt", "a/x/y.txt", "a/x/y.txt"},
      {Posix, "a/x\\", "a/x/", "a/x/"},
  };
  for (const auto& c : cases) {
    std::string path = c.path;
    EXPECT_EQ(Str(PathSearchPattern(path.data(), c.style)), c.pattern) << c.path;
    EXPECT_EQ(path, c.pathAfter) << c.path;
  }
}

using PathExistsTest = TempTree;

TEST_F(PathExistsTest, FindsFilesAndFoldersWithOrWithoutATrailingSeparator) {
  fs::create_directories("x/empty");
  fs::create_directories("x/full");
  { std::FILE* f = std::fopen("x/full/y.txt", "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  const std::string abs = root_.string();
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {"x", true},
      {"x/", true},
      {"x/empty/", true},  // "." is listed
      {"x/full/y.txt", true},
      {"x\\full\\y.txt", true},
      {abs, true},
      {abs + "/", true},
      {abs + "/x/full/", true},
      {"/", true},
      {"missing", false},
      {"missing/", false},
      {"x/full/y.txt/", false},  // a file is no folder to list
      {"x/missing.txt", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(Exists(c.path, Posix), c.exists) << "'" << c.path << "'";
}

TEST_F(PathExistsTest, ConvertsTheCallersPathWhenItHasNoTrailingSeparator) {
  fs::create_directories("x");
  // The conversion comes before the search, so the caller sees it even when nothing is found.
  std::string path = "x\\y.txt";
  EXPECT_FALSE(PathExists(path.data(), Posix));
  EXPECT_EQ(path, "x/y.txt");
  std::string windows = "C:/x/y.txt";
  EXPECT_FALSE(PathExists(windows.data(), Win));
  EXPECT_EQ(windows, "C:\\x\\y.txt");
}

TEST_F(PathExistsTest, SearchesAFolderWhosePathIsLongerThan251Characters) {
  // Grows by 61 bytes a step until it passes 300, because a single folder name of that length
  // would exceed the usual limit of 255 bytes per name.
  std::string path = root_.string();
  while (path.size() <= 300) path += "/" + std::string(60, 'd');
  fs::create_directories(path);
  std::string withSeparator = path + "/";
  EXPECT_TRUE(PathExists(withSeparator.data(), Posix));
  EXPECT_TRUE(PathExists(path.data(), Posix));
  // Equally long but absent, so the two hits above cannot come from the length alone.
  std::string missing = path + "/gone/";
  EXPECT_FALSE(PathExists(missing.data(), Posix));
}

using ForceFoldersTest = TempTree;

TEST_F(ForceFoldersTest, CreatesTheMissingFoldersBelowAnExistingOne) {
  fs::create_directories("a");
  // The levels down to "a" already exist; creating them again fails quietly and must not stop "b"
  // and "c" from being made.
  ForceFolders(Text((root_.string() + "/a/b/c/").c_str()), Posix);
  EXPECT_TRUE(fs::is_directory("a/b/c"));
}

TEST_F(ForceFoldersTest, CreatesRelativeFoldersInTheCurrentFolder) {
  // "abc/de" is cut at index 3 and then at its full length 6, giving two folders. In "r//s" the
  // second separator follows another one and is skipped. "C:" is an ordinary name for POSIX.
  const struct {
    const char* folder;
    std::vector<const char*> created;
  } cases[] = {
      {"ab", {"ab"}},  // a short relative name is a folder, not a drive
      {"abc/de", {"abc", "abc/de"}},
      {"p\\q", {"p", "p/q"}},
      {"C:", {"C:"}},
      {"r//s", {"r", "r/s"}},
  };
  for (const auto& c : cases) {
    ForceFolders(c.folder, Posix);
    for (const char* folder : c.created) EXPECT_TRUE(fs::is_directory(folder)) << c.folder << ": " << folder;
  }
}

TEST_F(ForceFoldersTest, NeverCreatesTheRootAndFailsQuietlyBelowAFile) {
  // Dropping the trailing separator leaves nothing, which is shorter than the one character POSIX
  // needs, so the call returns before it creates anything.
  ForceFolders("/", Posix);
  ForceFolders("", Posix);
  EXPECT_TRUE(Names().empty());
  { std::FILE* f = std::fopen("file", "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
  ForceFolders("file/x/y", Posix);
  EXPECT_FALSE(Exists("file/x", Posix));
  EXPECT_EQ(Names(), std::set<std::string>{"file"});
}

// On POSIX a '\' is an ordinary byte to the file system, so every Windows-style path below is
// one name in the current folder: the folders the Windows rules ask for show up as those names.
TEST_F(ForceFoldersTest, FollowsTheWindowsRules) {
  // "C:\a\b\c\" loses its last separator and is then cut at indices 4, 6 and 8; the scan starts at
  // 3, so the drive is never created. "ab\" shrinks to two characters, counts as a drive and
  // creates nothing.
  const struct {
    const char* existing;
    const char* folder;
    std::set<std::string> namesAfter;
  } cases[] = {
      {"C:\\a", "C:\\a\\b\\c\\", {"C:\\a", "C:\\a\\b", "C:\\a\\b\\c"}},
      {nullptr, "ab", {}},
      {nullptr, "ab\\", {}},
      {nullptr, "abc\\de", {"abc", "abc\\de"}},
      {nullptr, "abc/de", {"abc", "abc\\de"}},
      {nullptr, "C:x", {"C:x"}},  // its own folder: created without endless recursion
  };
  for (const auto& c : cases) {
    // Names() returns a finished set, so removing entries does not disturb a directory walk still
    // in progress.
    for (const auto& name : Names()) fs::remove_all(name);
    if (c.existing) fs::create_directory(c.existing);
    ForceFolders(c.folder, Win);
    EXPECT_EQ(Names(), c.namesAfter) << c.folder;
  }
}

}  // namespace
}  // namespace sfx
