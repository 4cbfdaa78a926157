#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "platform/posix/interrupts.h"
#include "platform/posix/private_folder.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

constexpr size_t RunFolderNameLength = 11;  // "run-XXXXXX/"

// A fresh folder for one test, made the current folder and removed with its contents after.
class FoldersTest : public ::testing::Test {
 protected:
  static void Touch(const char* path) {
    std::FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  static bool Finds(const char* pattern) {
    FindData data;
    const FindHandle search = FindFirstFileA(pattern, &data);
    if (search == InvalidFindHandle) return false;
    EXPECT_TRUE(FindClose(search));
    return true;
  }

  sfxtest::ScratchFolder scratch_{"folders"};
  const fs::path& root_ = scratch_.Root();
};

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old) saved_ = old;
    hadValue_ = old != nullptr;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (hadValue_) {
      setenv(name_.c_str(), saved_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string saved_;
  bool hadValue_;
};

TEST_F(FoldersTest, FindFirstFileFindsNamesAndListsFolders) {
  fs::create_directories("dir/empty");
  Touch("dir/file.txt");
  fs::create_symlink("nowhere", "dangling");
  const std::string absolute = root_.string() + "/dir/*.*";
  const struct {
    const char* pattern;
    bool found;
  } cases[] = {
      {"dir", true},
      {"dir/file.txt", true},
      {"dir/", true},
      {"dangling", true},  // the name exists, whatever it points to
      {"dir/*.*", true},
      {"dir/empty/*.*", true},  // "." is listed
      {"*.*", true},            // the current folder
      {"/*.*", true},
      {absolute.c_str(), true},
      {"missing", false},
      {"missing/*.*", false},
      {"dir/file.txt/*.*", false},
      {"dir/*.txt", false},  // only "*.*" lists; other patterns are names
      {"dir\\file.txt", false},  // platform paths are native: '\' is an ordinary byte
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(Finds(c.pattern), c.found) << "'" << c.pattern << "'";
  EXPECT_FALSE(FindClose(InvalidFindHandle));
}

TEST_F(FoldersTest, FindFirstFileFailsOnAFolderThatCannotBeListed) {
  if (geteuid() == 0) GTEST_SKIP() << "root lists every folder";
  fs::create_directory("closed");
  chmod("closed", 0);
  EXPECT_FALSE(Finds("closed/*.*"));
  EXPECT_TRUE(Finds("closed"));
  chmod("closed", 0700);
}

TEST_F(FoldersTest, CreateDirectoryMakesOneFolderWhoseParentExists) {
  EXPECT_TRUE(CreateDirectoryA("a", nullptr));
  EXPECT_TRUE(fs::is_directory("a"));
  EXPECT_FALSE(CreateDirectoryA("a", nullptr));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_FALSE(CreateDirectoryA("b/c", nullptr));
  EXPECT_FALSE(fs::exists("b"));
}

TEST_F(FoldersTest, CurrentFolderRoundTrips) {
  fs::create_directory("sub");
  ASSERT_TRUE(SetCurrentDirectoryA("sub"));
  char buffer[4096];
  const uint32_t length = GetCurrentDirectoryA(sizeof buffer, buffer);
  const std::string expected = fs::canonical(root_ / "sub").string();
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(length, expected.size());
  EXPECT_FALSE(SetCurrentDirectoryA("missing"));
  EXPECT_EQ(fs::current_path().string(), expected);
}

TEST_F(FoldersTest, CurrentFolderTellsTheSizeNeededWhenTheBufferIsShort) {
  const std::string current = fs::current_path().string();
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), current.size() + 1);
  EXPECT_EQ(small[0], '\0');
  char exact[4096];
  EXPECT_EQ(GetCurrentDirectoryA(static_cast<uint32_t>(current.size() + 1), exact), current.size());
}

// $TMPDIR is used as it is only where no one else can write; a shared (sticky) one gets the
// user's private folder inside it; one that cannot be trusted or found is passed over for the
// private folder in /tmp.
TEST_F(FoldersTest, TempPathIsTmpdirWhenOnlyTheUserWritesThere) {
  const std::string root = root_.string();
  const std::string uid = std::to_string(geteuid());
  const struct {
    const char* folder;  // made below the test's folder; null: none
    mode_t mode;
    bool foreignOwner;   // given to another user (only when running as root)
    const char* tmpdir;  // below the test's folder, or absolute when it starts with '/'
    std::string expected;
  } cases[] = {
      {"own", 0700, false, "own", root + "/own/"},
      {"own", 0700, false, "own/", root + "/own/"},
      {"readable", 0755, false, "readable", root + "/readable/"},
      {"shared", 01777, false, "shared", root + "/shared/sfxkit-" + uid + "/"},
      {"open", 0777, false, "open", "/tmp/sfxkit-" + uid + "/"},
      {"foreign", 0755, true, "foreign", "/tmp/sfxkit-" + uid + "/"},
      {nullptr, 0, false, "missing", "/tmp/sfxkit-" + uid + "/"},
      {nullptr, 0, false, "/", "/"},
  };
  for (const auto& c : cases) {
    if (c.folder && !fs::exists(c.folder)) {
      ASSERT_EQ(mkdir(c.folder, 0700), 0);
      ASSERT_EQ(chmod(c.folder, c.mode), 0);
      if (c.foreignOwner && (geteuid() != 0 || chown(c.folder, 65534, 65534) != 0)) continue;
    }
    const std::string tmpdir = c.tmpdir[0] == '/' ? c.tmpdir : root + "/" + c.tmpdir;
    ScopedEnv env("TMPDIR", tmpdir.c_str());
    // Each run gets a folder of its own, "run-" and six characters, inside the expected one.
    char buffer[512];
    const uint32_t length = static_cast<uint32_t>(c.expected.size() + RunFolderNameLength);
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), length) << c.tmpdir;
    const std::string got(buffer);
    EXPECT_EQ(got.substr(0, c.expected.size() + 4), c.expected + "run-") << c.tmpdir;
    EXPECT_TRUE(IsPrivateFolder(got.c_str())) << c.tmpdir;
    std::string oneShort(length, 'x');
    EXPECT_EQ(GetTempPathA(length, oneShort.data()), length + 1) << c.tmpdir;
    EXPECT_EQ(oneShort[0], '\0') << c.tmpdir;
    RemoveRunFolder();
    EXPECT_FALSE(fs::exists(got)) << c.tmpdir;
  }
}

TEST_F(FoldersTest, TempPathWithoutTmpdirIsAFolderPrivateToTheUser) {
  for (const char* tmpdir : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv env("TMPDIR", tmpdir);
    char buffer[256];
    const uint32_t length = GetTempPathA(sizeof buffer, buffer);
    ASSERT_GT(length, 1u);
    EXPECT_EQ(buffer[length - 1], '/');
    EXPECT_EQ(std::string(buffer).rfind("/tmp/sfxkit-", 0), 0u) << buffer;
    buffer[length - 1] = '\0';
    EXPECT_TRUE(IsPrivateFolder(buffer)) << buffer;
    char small[4];
    EXPECT_EQ(GetTempPathA(sizeof small, small), length + 1);
    EXPECT_EQ(small[0], '\0');
    RemoveRunFolder();
  }
}

TEST_F(FoldersTest, PrivateFolderIsMadeOnceWithMode0700) {
  const mode_t oldMask = umask(0777);  // the folder must not depend on the umask
  char first[512];
  const size_t length = PreparePrivateFolder(root_.c_str(), first, sizeof first);
  umask(oldMask);
  const std::string expected = root_.string() + "/sfxkit-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(std::string(first), expected);
  EXPECT_EQ(length, expected.size());
  struct stat st;
  ASSERT_EQ(lstat(expected.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  char second[512];
  PreparePrivateFolder((root_.string() + "/").c_str(), second, sizeof second);
  EXPECT_STREQ(second, first);
  char tooSmall[8] = {'x'};
  EXPECT_EQ(PreparePrivateFolder(root_.c_str(), tooSmall, sizeof tooSmall), 0u);
  EXPECT_EQ(tooSmall[0], '\0');
}

// Something already at the private folder's name that is not private to the user is never
// used: a fresh folder is made beside it, and what was planted stays untouched.
TEST_F(FoldersTest, PrivateFolderRefusesWhatSomeoneElseCouldControl) {
  const std::string name = "sfxkit-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    void (*plant)(const std::string& name);
  };
  const Case cases[] = {
      {"a symbolic link to a private folder",
       [](const std::string& name) {
         fs::create_directory("target");
         chmod("target", 0700);
         fs::create_directory_symlink("target", name);
       }},
      {"a folder others may enter", [](const std::string& name) { mkdir(name.c_str(), 0755); chmod(name.c_str(), 0755); }},
      {"a folder others may write", [](const std::string& name) { mkdir(name.c_str(), 0777); chmod(name.c_str(), 0777); }},
      {"a file", [](const std::string& name) { Touch(name.c_str()); }},
      {"a folder of another user",
       [](const std::string& name) {
         mkdir(name.c_str(), 0700);
         if (geteuid() != 0 || chown(name.c_str(), 65534, 65534) != 0) std::remove(name.c_str());
       }},
  };
  for (const auto& c : cases) {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    c.plant(name);
    if (!fs::exists(fs::symlink_status(name))) continue;  // could not be planted by this user
    const auto plantedStatus = fs::symlink_status(name);
    char path[512];
    const size_t length = PreparePrivateFolder(root_.c_str(), path, sizeof path);
    ASSERT_GT(length, 0u) << c.what;
    const std::string chosen(path, length - 1);
    EXPECT_NE(chosen, root_.string() + "/" + name) << c.what;
    EXPECT_EQ(chosen.rfind(root_.string() + "/" + name + "-", 0), 0u) << c.what << ": " << chosen;
    EXPECT_TRUE(IsPrivateFolder(chosen.c_str())) << c.what;
    EXPECT_EQ(fs::symlink_status(name).permissions(), plantedStatus.permissions()) << c.what;
    EXPECT_EQ(fs::symlink_status(name).type(), plantedStatus.type()) << c.what;
    if (fs::exists("target")) {
      EXPECT_TRUE(fs::is_empty("target")) << c.what;
    }
  }
}

}  // namespace
}  // namespace sfx
