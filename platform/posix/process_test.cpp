/*
 * Exercises starting a program in two steps: WinExec or StartInstalledProgram finds the program
 * and holds it, then StartHeldProgram starts it or reports the errno that stopped it. Recorder
 * scripts write their arguments to a file in a scratch folder, and the tests compare that record,
 * or its absence, with what the command line should produce. A detached program cannot be waited
 * for, so Recorded polls for the file, and an old record has to be removed before a second start.
 * A separate test covers module file names.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/system_hooks.h"

namespace sfx {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh current folder, removed afterwards, with PATH restored.
class WinExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
    savedPath_ = path ? path : "";
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  // Writes a shell script, not executable, that records its arguments, one per line, in
  // `<root>/<record>` (written under another name first and renamed, so that a reader never
  // sees half of it).
  void WriteRecorder(const fs::path& path, const std::string& record) {
    fs::create_directories(path.parent_path());
    const std::string target = (root_ / record).string();
    std::ofstream script(path);
    // The redirection creates the file even when there are no arguments, so an empty record still
    // proves that the script ran.
    script << "#!/bin/sh\n"
           << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << target << ".part'\n"
           << "mv '" << target << ".part' '" << target << "'\n";
    // Closed before the script can be started: the buffered text has to be in the file, and Linux
    // can refuse with ETXTBSY to execute a file still open for writing.
    script.close();
    // owner_all includes the execute bit, so the script can be started as it stands; tests about
    // modes change them afterwards.
    fs::permissions(path, fs::perms::owner_all);
  }

  // The recorded arguments, once the started program has written them.
  std::vector<std::string> Recorded(const std::string& record) {
    const fs::path path = root_ / record;
    // Gives up after 3000 waits of 10 ms, about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Tells a program that ran without arguments from one that did not run: both give an empty
    // list.
    EXPECT_TRUE(fs::exists(path)) << "the program never ran";
    return lines;
  }

  // Starts what WinExec or StartInstalledProgram held, detached, as the process entry does once
  // a run is over. Returns the errno that stopped it, 0 when it started, -1 when none was held.
  int StartHeld() {
    ProgramStart start;
    if (!StartHeldProgram(false, &start)) return -1;
    // The caller owns `shown` after a successful call and releases it with free, even when `error`
    // says that the program did not start.
    std::free(start.shown);
    return start.error;
  }

  // root_ is initialized from scratch_, so scratch_ has to stay declared before it.
  sfxtest::ScratchFolder scratch_{"process"};
  const fs::path& root_ = scratch_.Root();
  std::string savedPath_;
};

// Arguments split at blanks outside quotes, and a backslash matters only before a quote: `a\\b`
// keeps both backslashes, `"x\\"` ends as `x\`, and `\"q\"` keeps its quotes. Backticks mean
// nothing, so `touch Z` in them becomes two arguments, while `""` is an empty one.
TEST_F(WinExecTest, PassesArgumentsLiterallyAsWindowsSplitsThem) {
  WriteRecorder(root_ / "bin" / "prog", "args");
  const std::string command = (root_ / "bin" / "prog").string() +
                              R"( plain "two words" "a;touch X" $(touch${IFS}Y) a|b>c `touch Z` \"q\" a\\b "x\\" * 's' "" end)";
  // As on Windows, a WinExec result above 31 means success; here that says the program was found
  // and is held, not that it runs yet.
  EXPECT_GT(WinExec(command.c_str(), SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  const std::vector<std::string> expected = {"plain", "two words", "a;touch X", "$(touch${IFS}Y)", "a|b>c", "`touch",
                                             "Z`", "\"q\"", "a\\\\b", "x\\", "*", "'s'", "", "end"};
  EXPECT_EQ(Recorded("args"), expected);
  // A shell would have left Y and Z from the two substitutions and c from the redirection; X would
  // appear if the quotes were lost as well.
  for (const char* name : {"X", "Y", "Z", "c", "b"}) EXPECT_FALSE(fs::exists(name)) << name;
}

TEST_F(WinExecTest, LeavesTheModesOfAProgramAlone) {
  WriteRecorder(root_ / "prog", "ran");
  fs::permissions(root_ / "prog", fs::perms::owner_read | fs::perms::owner_write);
  // A missing execute bit does not stop WinExec from holding the program. The refusal comes from
  // the start itself, as EACCES, and the mode must be the same afterwards.
  EXPECT_GT(WinExec((root_ / "prog").c_str(), SwShow), 31u);
  EXPECT_EQ(StartHeld(), EACCES);
  EXPECT_EQ(fs::status("prog").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// An installed program is started only through descriptors taken from the install folder as the
// pass first reached it; each row changes one thing about the program or the folders on its way.
TEST_F(WinExecTest, StartsAnInstalledProgramOnlyWhenItAndItsFoldersAreTheUsers) {
  struct Case {
    const char* name;
    // Applied after the modes are set to private ones and before the install folder is reached, so
    // the row's change is the one difference.
    void (*spoil)(const fs::path& install);
    StartResult expected;
  };
  const Case cases[] = {
      {"private program", [](const fs::path&) {}, StartResult::Started},
      {"program writable by its group",
       [](const fs::path& d) { fs::permissions(d / "bin" / "prog", fs::perms::group_write, fs::perm_options::add); },
       StartResult::NotPrivate},
      {"folder on the way writable by others",
       [](const fs::path& d) { fs::permissions(d / "bin", fs::perms::others_write, fs::perm_options::add); },
       StartResult::NotPrivate},
      {"install folder writable by others",
       [](const fs::path& d) { fs::permissions(d, fs::perms::others_write, fs::perm_options::add); },
       StartResult::NotPrivate},
      {"program is a link",
       [](const fs::path& d) {
         // The link leads to a private file in the same folder, and is refused all the same, as
         // Failed rather than NotPrivate.
         fs::rename(d / "bin" / "prog", d / "bin" / "real");
         fs::create_symlink("real", d / "bin" / "prog");
       },
       StartResult::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path install = root_ / "install";
    // Rebuilt for each row, since the one before may have loosened modes or put a link in place of
    // the program. The old record goes too, or Recorded would accept it as the new one.
    fs::remove_all(install);
    fs::remove(root_ / "ran");
    WriteRecorder(install / "bin" / "prog", "ran");
    // Takes the execute bit away, so that finding it set after a successful start shows that
    // starting an installed program adds it.
    fs::permissions(install / "bin" / "prog", fs::perms::owner_read | fs::perms::owner_write);
    // Set explicitly, because the modes of new folders depend on the umask, which may leave them
    // writable by the group.
    fs::permissions(install, fs::perms::owner_all);
    fs::permissions(install / "bin", fs::perms::owner_all);
    c.spoil(install);
    ConfineWritesBelow(install.c_str());
    const std::string program = (install / "bin" / "prog").string();
    const std::string command = "\"" + program + "\" one \"two words\"";
    EXPECT_EQ(StartInstalledProgram(command.c_str(), program.c_str(), install.c_str()), c.expected);
    // Ended before the start: what StartInstalledProgram held has to be enough to start the
    // program without the confinement.
    ConfineWritesBelow(nullptr);
    // A refused program must not be held at all, hence -1 rather than an errno.
    EXPECT_EQ(StartHeld(), c.expected == StartResult::Started ? 0 : -1);
    if (c.expected == StartResult::Started) {
      EXPECT_EQ(Recorded("ran"), (std::vector<std::string>{"one", "two words"}));
      EXPECT_TRUE((fs::status(install / "bin" / "prog").permissions() & fs::perms::owner_exec) != fs::perms::none);
    } else {
      // Absence cannot be polled for, so a script started by mistake gets 200 ms to write its
      // record.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_FALSE(fs::exists(root_ / "ran"));
    }
  }
}

// Once the install folder has been reached, swapping its path for another folder changes
// nothing: the program checked and started is the one in the folder first reached.
TEST_F(WinExecTest, StartsTheProgramOfTheFolderFirstReachedAfterASwap) {
  const fs::path install = root_ / "install";
  WriteRecorder(install / "prog", "ran");
  WriteRecorder(root_ / "decoy" / "prog", "decoy-ran");
  ConfineWritesBelow(install.c_str());
  // The descriptor is taken when a path below the folder is first needed.
  const FileHandle probe = CreateFileA((install / "probe").c_str(), GenericWrite, 0, nullptr, CreateAlways,
                                       FileAttributeNormal, InvalidHandleValue);
  ASSERT_NE(probe, InvalidHandleValue);
  CloseHandle(probe);
  // After the two renames the path `install` names the decoy, while the folder first reached is
  // `moved`. The program path below is the same text as before the swap, so looking it up anew
  // would find the decoy.
  fs::rename(install, root_ / "moved");
  fs::rename(root_ / "decoy", install);
  const std::string program = (install / "prog").string();
  EXPECT_EQ(StartInstalledProgram(program.c_str(), program.c_str(), install.c_str()), StartResult::Started);
  ConfineWritesBelow(nullptr);
  EXPECT_EQ(StartHeld(), 0);
  // The program got no arguments, so its record is empty; Recorded itself fails if the file does
  // not appear.
  EXPECT_TRUE(Recorded("ran").empty());
  EXPECT_FALSE(fs::exists(root_ / "decoy-ran"));
}

TEST_F(WinExecTest, LooksForABareNameInTheCurrentFolderBeforePath) {
  WriteRecorder(root_ / "tool", "here");
  WriteRecorder(root_ / "onpath" / "tool", "there");
  fs::permissions(root_ / "onpath" / "tool", fs::perms::owner_exec, fs::perm_options::add);
  // The saved PATH stays behind the new entry because the recorder script needs to find mv.
  setenv("PATH", ((root_ / "onpath").string() + ":" + savedPath_).c_str(), 1);
  EXPECT_GT(WinExec("tool /INIT", SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  EXPECT_EQ(Recorded("here"), std::vector<std::string>{"/INIT"});
  // The unfinished name is checked too, as a wrongly started script may have got no further than
  // that.
  EXPECT_FALSE(fs::exists("there.part") || fs::exists("there"));
}

TEST_F(WinExecTest, FindsABareNameOnPath) {
  WriteRecorder(root_ / "onpath" / "other", "there");
  fs::permissions(root_ / "onpath" / "other", fs::perms::owner_exec, fs::perm_options::add);
  // The search has to pass a folder that does not exist and an empty entry (between the two
  // colons) before it reaches `onpath`.
  setenv("PATH", ("/nonexistent::" + (root_ / "onpath").string() + ":" + savedPath_).c_str(), 1);
  EXPECT_GT(WinExec("other x", SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  EXPECT_EQ(Recorded("there"), std::vector<std::string>{"x"});
}

TEST_F(WinExecTest, TakesProgramPathsWithBlanksAndBackslashes) {
  WriteRecorder(root_ / "my dir" / "sub" / "prog", "spaced");
  // Unquoted, with a blank inside the path: cutting at `my` would name nothing, so the program has
  // to be found as `my dir/sub/prog`, its backslashes read as slashes. The two blanks after it do
  // not make an empty argument.
  const std::string unquoted = (root_ / "my dir").string() + "\\sub\\prog  one two";
  EXPECT_GT(WinExec(unquoted.c_str(), SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  EXPECT_EQ(Recorded("spaced"), (std::vector<std::string>{"one", "two"}));
  fs::remove(root_ / "spaced");
  const std::string quoted = "\"" + (root_ / "my dir" / "sub" / "prog").string() + "\" three";
  EXPECT_GT(WinExec(quoted.c_str(), SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  EXPECT_EQ(Recorded("spaced"), std::vector<std::string>{"three"});
  fs::remove(root_ / "spaced");
  // The closing quote ends the program's name even with no blank after it, so `four` is the first
  // argument.
  EXPECT_GT(WinExec("\"my dir/sub/prog\"four", SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  EXPECT_EQ(Recorded("spaced"), std::vector<std::string>{"four"});
}

TEST_F(WinExecTest, ReportsAProgramThatCannotStart) {
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream("noshebang") << "touch ran-through-a-shell\n";
  fs::permissions("noshebang", fs::perms::owner_exec, fs::perm_options::add);
  fs::create_directory("folder");
  // This folder is not created, so a bare name can be found in the current folder alone.
  setenv("PATH", (root_ / "empty").c_str(), 1);
  // 2 is Windows' "file not found". It is expected for a blank command, an empty quoted name and a
  // directory as well as for a missing file, and nothing may be held after it.
  const struct {
    std::string command;
    uint32_t result;
  } cases[] = {
      {"", 2},
      {"   ", 2},
      {"missing", 2},
      {"missing /INIT", 2},
      {(root_ / "none" / "prog").string(), 2},
      {"\"\" arg", 2},
      {"folder", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WinExec(c.command.c_str(), SwShow), c.result) << "'" << c.command << "'";
    EXPECT_EQ(StartHeld(), -1) << "'" << c.command << "' was held";
  }
  // Not a program, and no shell steps in to run it: found and held, refused by the exec.
  EXPECT_GT(WinExec("./noshebang", SwShow), 31u);
  // execvp would hand such a file to /bin/sh; getting ENOEXEC back shows that this does not happen
  // here.
  EXPECT_EQ(StartHeld(), ENOEXEC);
  EXPECT_FALSE(fs::exists("ran-through-a-shell"));
}

TEST_F(WinExecTest, ReturnsWithoutWaitingAndLeavesNoChildBehind) {
  // Opening a FIFO for reading blocks until a writer opens it, which keeps the script running for
  // as long as the test needs.
  ASSERT_EQ(mkfifo("gate", 0600), 0);
  const std::string gate = (root_ / "gate").string();
  const std::string done = (root_ / "done").string();
  {
    std::ofstream script("waiter");
    script << "#!/bin/sh\nread line < '" << gate << "'\necho \"$line\" > '" << done << ".part'\nmv '" << done
           << ".part' '" << done << "'\n";
  }
  fs::permissions("waiter", fs::perms::owner_exec, fs::perm_options::add);
  // The program blocks until the gate opens; WinExec returning at all shows it did not wait.
  ASSERT_GT(WinExec("./waiter", SwShow), 31u);
  EXPECT_EQ(StartHeld(), 0);
  errno = 0;
  // With WNOHANG a running child would give 0 and a finished one its pid; -1 with ECHILD means
  // that this process has no child at all. errno is cleared first so that an old value cannot pass
  // for it.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // Opening for writing waits for the reader in turn, so the line is not lost if the script is
  // slow to get there.
  std::ofstream("gate") << "opened\n";
  EXPECT_EQ(Recorded("done"), std::vector<std::string>{"opened"});
}

TEST_F(WinExecTest, AWaitedProgramGetsTheArgumentsAfterItsOwnAndEndsAsItsWaitStatusSays) {
  // (script's last line, whether it exits, its status or signal)
  const struct {
    const char* last;
    bool exits;
    int code;
  } cases[] = {{"exit 7", true, 7}, {"exit 0", true, 0}, {"kill -TERM $$", false, SIGTERM}};
  char foo[] = "--foo", words[] = "two words";
  char* extra[] = {foo, words};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    fs::remove("args");
    {
      std::ofstream script("ends");
      // The sleep makes a missing wait visible: without one, `args` would not exist yet when it is
      // read below. Hence it is written directly, with no rename.
      script << "#!/bin/sh\nsleep 0.3\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args\n" << c.last << "\n";
    }
    fs::permissions("ends", fs::perms::owner_all);
    SetProgramArguments(extra, 2);
    ASSERT_GT(WinExec("./ends own", SwShow), 31u);
    // Cleared before the start, yet the program still gets `--foo` and `two words`: the arguments
    // are taken when WinExec holds the command.
    SetProgramArguments(nullptr, 0);
    ProgramStart start;
    ASSERT_TRUE(StartHeldProgram(true, &start));
    EXPECT_EQ(start.error, 0);
    // `shown` is the program as the command named it, without arguments.
    EXPECT_EQ(std::string(start.shown), "./ends");
    std::free(start.shown);
    ASSERT_GT(start.child, 0);
    const int raw = WaitForProgram(start.child);
    // Waited for: what it wrote before it ended is there at once.
    std::vector<std::string> lines;
    std::ifstream in("args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"own", "--foo", "two words"}));
    // WaitForProgram returns a raw wait status, to be read with the W macros: `exit 7` gives
    // WIFEXITED and 7, while the script that kills itself gives a signal, SIGTERM, and no exit
    // status.
    EXPECT_EQ(WIFEXITED(raw), c.exits);
    EXPECT_EQ(c.exits ? WEXITSTATUS(raw) : WTERMSIG(raw), c.code);
  }
}

TEST(ModuleFileNameTest, IsTheRunningExecutableUnlessATestSetsOne) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  char buffer[4096];
  EXPECT_EQ(GetModuleFileNameA(ModuleInstance(0), buffer, sizeof buffer), self.size());
  EXPECT_EQ(std::string(buffer), self);
  EXPECT_EQ(GetModuleFileNameA(ProgramInstance(), buffer, sizeof buffer), self.size());
  // Two different handles that yield the same file name.
  EXPECT_NE(ProgramInstance(), ModuleInstance(0));

  char small[5];
  // Five bytes hold four characters and the terminator, and the result counts the characters
  // stored, not the full length.
  EXPECT_EQ(GetModuleFileNameA(ModuleInstance(0), small, sizeof small), 4u);
  EXPECT_EQ(std::string(small), self.substr(0, 4));
  EXPECT_EQ(GetModuleFileNameA(ModuleInstance(0), small, 0), 0u);
  // An unknown module gives 0 and an empty string, so the name left by the earlier call does not
  // survive.
  EXPECT_EQ(GetModuleFileNameA(ModuleInstance(77), buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');

  testhooks::SetModuleFileName("/opt/x/installer");
  EXPECT_EQ(GetModuleFileNameA(ModuleInstance(0), buffer, sizeof buffer), 16u);
  EXPECT_STREQ(buffer, "/opt/x/installer");
  // Null brings back the real path; the name set would otherwise stay in force after this test.
  testhooks::SetModuleFileName(nullptr);
  GetModuleFileNameA(ModuleInstance(0), buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), self);
}

}  // namespace
}  // namespace sfx
