/*
 * Checks what an interrupt leaves behind when it strikes at chosen points of an installation.
 * InterruptAfter forks a child that installs the handlers, runs the case's setup and raises SIGINT
 * on itself, while the parent reads the child's standard error, its exit status and the names left
 * in its folder. The tests then compare these three with what a clean stop should leave: finished
 * files kept and counted, temporary names and empty folders gone.
 */
#include "platform/posix/interrupts.h"

#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace sfx {
namespace {

namespace fs = std::filesystem;

// What an interrupt left: the process's status, its line on standard error, the names in its
// folder (folders with a trailing '/').
struct Interrupted {
  // The exit code, or -1 when the child did not exit by itself, for instance when the signal
  // killed it.
  int status;
  std::string line;
  std::set<std::string> names;
};

// Runs `setup` in a child, in a fresh folder, then SIGINT.
Interrupted InterruptAfter(const std::function<void()>& setup) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("sfx-interrupts-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directory(folder);
  int errors[2];
  if (pipe(errors) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    // Done before the handlers are installed, so that whatever they print goes into the pipe.
    dup2(errors[1], STDERR_FILENO);
    // The setups use relative names, which must land in the fresh folder; 90 tells this failure
    // from the handlers' own status.
    if (chdir(folder.c_str()) != 0) _exit(90);
    InstallInterruptHandlers();
    setup();
    raise(SIGINT);
    // Reached only if the handler returned instead of ending the process; 91 then fails the status
    // check.
    _exit(91);
  }
  // While the parent held its own write end open, the read loop below would wait forever for the
  // end of the pipe.
  close(errors[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) > 0;) line.append(buffer, static_cast<size_t>(n));
  close(errors[0]);
  int status = 0;
  // Waits only after the pipe is drained, so a child blocked on a full pipe cannot hang the test.
  waitpid(child, &status, 0);
  Interrupted result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, line, {}};
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    result.names.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
  }
  fs::remove_all(folder);
  return result;
}

// Steps stay separate so that a case can stop between any two of them, as a signal could.
enum class Step { Rename, FailRename, NoteInstalled, Release };

TEST(Interrupts, ARenameCaughtAtAnyPointCountsTheFileOnceAndLeavesNoTemporaryName) {
  const std::string none = "Installazione interrotta (segnale 2): nessun file installato.\n";
  const std::string one = "Installazione interrotta (segnale 2): 1 file installato.\n";
  // "Right after the rename" expects a count of one though NoteFileInstalled has not run, and the
  // next case expects one again, not two: the handler must tell a finished rename from one already
  // counted.
  const struct {
    const char* when;
    bool counted;
    std::initializer_list<Step> steps;
    std::string line;
    std::set<std::string> names;
  } cases[] = {
      {"before the rename", true, {}, none, {}},
      {"after a rename that failed", true, {Step::FailRename}, none, {}},
      {"right after the rename", true, {Step::Rename}, one, {"final.txt"}},
      {"after the rename was counted", true, {Step::Rename, Step::NoteInstalled}, one, {"final.txt"}},
      {"after the file was released", true, {Step::Rename, Step::NoteInstalled, Step::Release}, one, {"final.txt"}},
      {"after the rename of a file that does not count", false, {Step::Rename}, none, {"final.txt"}},
  };
  for (const auto& c : cases) {
    // A file in progress held on record, its rename begun, then the case's steps.
    const Interrupted got = InterruptAfter([&c] {
      close(open("t.tmp", O_CREAT | O_WRONLY, 0600));
      HoldFileInProgress(AT_FDCWD, "t.tmp", 0);
      BeginRenaming("t.tmp", c.counted);
      for (Step step : c.steps) {
        switch (step) {
          case Step::Rename: rename("t.tmp", "final.txt"); break;
          // The file still bears its temporary name here, and the case expects it to be removed.
          case Step::FailRename: EndRenaming("t.tmp"); break;
          case Step::NoteInstalled: NoteFileInstalled(); break;
          case Step::Release: ReleaseFileInProgress("t.tmp"); break;
        }
      }
    });
    // 130 is 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(got.status, 130) << c.when;
    EXPECT_EQ(got.line, c.line) << c.when;
    EXPECT_EQ(got.names, c.names) << c.when;
  }
}

TEST(Interrupts, FoldersMadeAheadGoAfterTheFilesInProgressWhenNothingElseIsInThem) {
  // Held parents first, as they are made; the file in progress in the deepest goes first.
  EXPECT_EQ(InterruptAfter([] {
              mkdir("a", 0777);
              HoldFolderAhead(AT_FDCWD, "a", 0, 1);
              mkdir("a/b", 0777);
              HoldFolderAhead(AT_FDCWD, "a/b", 0, 2);
              close(open("a/b/t.tmp", O_CREAT | O_WRONLY, 0600));
              HoldFileInProgress(AT_FDCWD, "a/b/t.tmp", 0);
            }).names,
            std::set<std::string>{});
  // A folder that holds anything else, or one settled as kept, stays.
  EXPECT_EQ(InterruptAfter([] {
              mkdir("a", 0777);
              HoldFolderAhead(AT_FDCWD, "a", 0, 1);
              close(open("a/installed.txt", O_CREAT | O_WRONLY, 0600));
              mkdir("k", 0777);
              HoldFolderAhead(AT_FDCWD, "k", 0, 2);
              // The last argument of HoldFolderAhead is the number by which a folder is settled: 2
              // is "k", kept although empty, and 3 is "r", which must be gone at the end.
              SettleFolderAhead(2, true);
              mkdir("r", 0777);
              HoldFolderAhead(AT_FDCWD, "r", 0, 3);
              SettleFolderAhead(3, false);
            }).names,
            (std::set<std::string>{"a/", "a/installed.txt", "k/"}));
}

}  // namespace
}  // namespace sfx
