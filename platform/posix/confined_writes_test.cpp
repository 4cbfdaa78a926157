// ConfineWritesBelow: files and folders created below the install folder never go through a
// symbolic link found there, wherever the link points; the install folder itself may be a link.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh current folder holding "outside/" (with a file "secret" in it)
// and the install folder "kvr/"; the confinement is lifted afterwards.
class ConfinedWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories("outside");
    fs::create_directories("kvr/real");
    std::ofstream("outside/secret") << "kept";
  }
  void TearDown() override { ConfineWritesBelow(nullptr); }

  static bool CreateFile(const std::string& path) {
    FileHandle file = CreateFileA(path.c_str(), GenericWrite, 0, nullptr, CreateAlways,
                                  FileAttributeNormal, InvalidHandleValue);
    if (file == InvalidHandleValue) return false;
    uint32_t written = 0;
    EXPECT_TRUE(WriteFile(file, "new", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(file));
    return true;
  }
  static bool CreateFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr); }

  // What the outside folder holds, name by name, with each file's contents.
  static std::vector<std::string> OutsideState() {
    std::vector<std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator("outside")) {
      std::string line = entry.path().string();
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path());
        line += "=" + std::string(std::istreambuf_iterator<char>(in), {});
      }
      state.push_back(line);
    }
    return state;
  }

  sfxtest::ScratchFolder scratch_{"confined"};
  const fs::path& root_ = scratch_.Root();
};

enum class Make { File, Folder };

TEST_F(ConfinedWrites, NothingIsCreatedThroughALinkBelowTheInstallFolder) {
  struct Case {
    const char* what;
    const char* link;    // made below kvr/
    const char* target;  // what the link points at
    Make make;
    const char* path;    // created, relative to the current folder
    bool unconfinedGoesThrough;  // the plain system call would follow the link
  };
  const Case cases[] = {
      {"link to a folder outside, file in it", "kvr/out", "../outside", Make::File,
       "kvr/out/f", true},
      {"link to a folder outside, folder in it", "kvr/out", "../outside", Make::Folder,
       "kvr/out/d", true},
      {"link to a folder outside, deeper", "kvr/real/out", "../../outside", Make::File,
       "kvr/real/out/f", true},
      {"link to a file outside", "kvr/secret", "../outside/secret", Make::File, "kvr/secret", true},
      {"dangling link, file", "kvr/new", "../outside/made", Make::File, "kvr/new", true},
      {"dangling link, folder", "kvr/new", "../outside/made", Make::Folder, "kvr/new", false},
      {"absolute link to a folder outside", "kvr/abs", nullptr, Make::File, "kvr/abs/f", true},
      {"link inside to a folder inside", "kvr/alias", "real", Make::File, "kvr/alias/f", true},
      {"link inside to a folder inside, folder", "kvr/alias", "real", Make::Folder,
       "kvr/alias/d", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = c.target ? fs::path(c.target) : root_ / "outside";
    fs::create_symlink(target, c.link);
    const std::vector<std::string> before = OutsideState();
    ConfineWritesBelow("kvr");
    EXPECT_FALSE(c.make == Make::File ? CreateFile(c.path) : CreateFolder(c.path));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(OutsideState(), before);
    EXPECT_FALSE(fs::exists("kvr/real/f") || fs::exists("kvr/real/d"));
    // Without the confinement the same call goes through the link, as the system does.
    ConfineWritesBelow(nullptr);
    EXPECT_EQ(c.make == Make::File ? CreateFile(c.path) : CreateFolder(c.path),
              c.unconfinedGoesThrough);
    fs::remove_all("outside");
    fs::remove_all("kvr/real");
    fs::create_directories("outside");
    fs::create_directories("kvr/real");
    std::ofstream("outside/secret") << "kept";
    fs::remove(c.link);
  }
}

TEST_F(ConfinedWrites, RealFilesAndFoldersBelowAndPathsElsewhereAreCreatedAsBefore) {
  ConfineWritesBelow("kvr/");
  EXPECT_TRUE(CreateFolder("kvr/a"));
  EXPECT_TRUE(CreateFolder("kvr/a/b/"));
  EXPECT_TRUE(CreateFile("kvr/a/b/f.txt"));
  EXPECT_TRUE(CreateFile("kvr//a/./b/g.txt"));
  EXPECT_TRUE(CreateFile("kvr/top.txt"));
  EXPECT_TRUE(CreateFile("kvr/top.txt"));  // an existing file is cut and written again
  EXPECT_TRUE(CreateFile("outside/elsewhere"));
  EXPECT_TRUE(CreateFile("kvrx"));  // begins like the folder but is not below it
  EXPECT_TRUE(fs::is_regular_file("kvr/a/b/f.txt"));
  EXPECT_TRUE(fs::is_regular_file("kvr/a/b/g.txt"));
  EXPECT_FALSE(CreateFile("kvr/a/missing/f.txt"));
  EXPECT_FALSE(CreateFile("kvr/a"));  // a folder is no file
  // ".." below the folder leaves it without a link, and is refused the same way.
  EXPECT_FALSE(CreateFile("kvr/a/../../outside/up"));
  EXPECT_FALSE(fs::exists("outside/up"));
}

TEST_F(ConfinedWrites, TheInstallFolderItselfMayBeALink) {
  fs::create_directory_symlink("kvr", "link-to-kvr");
  fs::create_directory_symlink(root_ / "kvr", "absolute-link");
  for (const char* folder : {"link-to-kvr", "absolute-link"}) {
    SCOPED_TRACE(folder);
    ConfineWritesBelow(folder);
    const std::string sub = std::string(folder) + "/sub";
    EXPECT_TRUE(CreateFolder(sub));
    EXPECT_TRUE(CreateFile(sub + "/f"));
    EXPECT_TRUE(fs::is_regular_file("kvr/sub/f"));
    fs::remove_all("kvr/sub");
  }
  // The absolute spelling confines too.
  fs::create_directory_symlink("../outside", "kvr/out");
  ConfineWritesBelow((root_ / "kvr").c_str());
  EXPECT_FALSE(CreateFile((root_ / "kvr/out/f").string()));
  EXPECT_FALSE(fs::exists("outside/f"));
}

TEST_F(ConfinedWrites, AFolderSwappedForALinkBetweenTwoFilesIsNotFollowed) {
  // Between the two files, the writes went elsewhere (or not): the folder of the first file is
  // then the last one walked, one of the folders walked before it, or none kept any more.
  const struct {
    const char* what;
    std::vector<const char*> between;
  } cases[] = {
      {"the last folder walked", {}},
      {"a folder walked before the last", {"kvr/other/x"}},
      {"a folder walked before the last four", {"kvr/o1/x", "kvr/o2/x", "kvr/o3/x", "kvr/o4/x", "kvr/o5/x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfineWritesBelow("kvr");
    ASSERT_TRUE(CreateFile("kvr/real/one"));
    for (const char* path : c.between) {
      fs::create_directories(fs::path(path).parent_path());
      ASSERT_TRUE(CreateFile(path));
    }
    fs::rename("kvr/real", "kvr/moved");
    fs::create_symlink("../outside", "kvr/real");
    const std::vector<std::string> before = OutsideState();
    // The second file goes into the folder the first one went into, or nowhere; never outside.
    if (CreateFile("kvr/real/two")) {
      EXPECT_TRUE(fs::is_regular_file("kvr/moved/two"));
    }
    // Nor does a path going on below it, made or refused.
    if (CreateFolder("kvr/real/sub")) {
      EXPECT_TRUE(fs::is_directory("kvr/moved/sub"));
      if (CreateFile("kvr/real/sub/three")) {
        EXPECT_TRUE(fs::is_regular_file("kvr/moved/sub/three"));
      }
    }
    EXPECT_EQ(OutsideState(), before);
    // A fresh confinement walks again, and the link stops it.
    ConfineWritesBelow("kvr");
    EXPECT_FALSE(CreateFile("kvr/real/four"));
    EXPECT_EQ(OutsideState(), before);
    ConfineWritesBelow(nullptr);
    fs::remove("kvr/real");
    fs::remove_all("kvr/moved");
    fs::create_directories("kvr/real");
  }
}

TEST_F(ConfinedWrites, FilesGoIntoFoldersWalkedBeforeInAnyOrder) {
  ConfineWritesBelow("kvr");
  const char* folders[] = {"kvr/a", "kvr/a/b", "kvr/c", "kvr/c/d/e", "kvr/f", "kvr/g", "kvr/h"};
  for (const char* folder : folders) fs::create_directories(folder);
  // Every folder in turn, over and over, so that each is met as the last walked, as one kept
  // from a walk before and as one no longer kept.
  for (int round = 0; round < 3; ++round) {
    for (const char* folder : folders) {
      const std::string path = std::string(folder) + "/f" + std::to_string(round);
      ASSERT_TRUE(CreateFile(path)) << path;
    }
    for (int i = 6; i >= 0; i -= 2) ASSERT_TRUE(CreateFile(std::string(folders[i]) + "/g" + std::to_string(round)));
  }
  for (const char* folder : folders) {
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(fs::is_regular_file(std::string(folder) + "/f" + std::to_string(round))) << folder;
    }
  }
  EXPECT_TRUE(fs::is_regular_file("kvr/h/g2"));
  EXPECT_FALSE(fs::exists("kvr/g/g2"));
}

}  // namespace
}  // namespace sfx
