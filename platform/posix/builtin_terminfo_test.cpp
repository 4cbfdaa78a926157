/*
 * Checks the built-in terminal descriptions from lookup to disk: which names are found, whether a
 * written entry reads back like the system's own, and what removal and a planted link lead to. The
 * tests that write do so inside a TempFolder, with the database in a subfolder that does not exist
 * at first, so creating it is tested as well. The comparison with the system runs infocmp through
 * a shell and is skipped where that tool is missing.
 */
#include "platform/posix/builtin_terminfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/installer_harness.h"

namespace sfx {
namespace {

using sfxtest::Quoted;
using sfxtest::TempFolder;

// What `command` prints on standard output.
std::string Output(const std::string& command) {
  // A command that cannot be started gives the same empty text as one that prints nothing.
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

TEST(BuiltInTerminfo, HoldsTheCommonTerminalsAndNothingElse) {
  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"xterm", true},        {"xterm-256color", true}, {"linux", true},
      {"screen", true},       {"screen-256color", true}, {"tmux", true},
      {"tmux-256color", true}, {"vt100", true},
      // Plain mode for these: no description, or none that draws a screen.
      {"dumb", false},        {"", false},              {"XTERM", false},
      {"xterm-256colo", false}, {"../x/xterm", false},  {"x/xterm", false},
  };
  for (const Case& c : cases) {
    const BuiltInTerminfo* entry = FindBuiltInTerminfo(c.name);
    // Streaming the name tells which row failed, as the loop goes on after a mismatch.
    EXPECT_EQ(entry != nullptr, c.found) << c.name;
    if (entry) {
      EXPECT_STREQ(entry->name, c.name);
    }
  }
  EXPECT_EQ(FindBuiltInTerminfo(nullptr), nullptr);
}

// The terminal library's own tool reads each written entry as the description the system has.
TEST(BuiltInTerminfo, WrittenEntryReadsAsTheSystemsDescription) {
  if (Output("command -v infocmp").empty()) GTEST_SKIP() << "infocmp is not installed";
  TempFolder scratch;
  const std::string database = (scratch / "terminfo").string();
  for (size_t i = 0; i < BuiltInTerminfoCount; ++i) {
    const BuiltInTerminfo& entry = BuiltInTerminfoTable[i];
    ASSERT_TRUE(WriteBuiltInTerminfo(database.c_str(), entry)) << entry.name;
    // The first line names the file read: ours, then the system's.
    std::string written = Output("infocmp -1 -A " + Quoted(database) + " " + entry.name);
    std::string system = Output("infocmp -1 " + std::string(entry.name));
    EXPECT_NE(written.substr(0, written.find('\n')).find(database), std::string::npos)
        << entry.name;
    // Without a newline, find gives npos and substr below would throw, so the test stops here
    // first.
    ASSERT_NE(system.find('\n'), std::string::npos) << entry.name;
    // Comparing from the first newline on leaves out the heading, which differs because the two
    // runs read different files.
    EXPECT_EQ(written.substr(written.find('\n')), system.substr(system.find('\n'))) << entry.name;
  }
}

TEST(BuiltInTerminfo, RemovingLeavesNoFileOrFolder) {
  TempFolder scratch;
  const std::string database = (scratch / "terminfo").string();
  const BuiltInTerminfo& entry = *FindBuiltInTerminfo("xterm-256color");
  ASSERT_TRUE(WriteBuiltInTerminfo(database.c_str(), entry));
  struct stat info;
  ASSERT_EQ(stat((database + "/x/xterm-256color").c_str(), &info), 0);
  EXPECT_EQ(static_cast<size_t>(info.st_size), entry.size);
  // The mask drops the file type bits from st_mode, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  RemoveBuiltInTerminfo(database.c_str(), entry);
  // The database folder can go only once it is empty, so its absence shows that the file and the
  // folder x went too.
  EXPECT_NE(lstat(database.c_str(), &info), 0);
}

TEST(BuiltInTerminfo, NeverWritesThroughALinkWhereTheEntryGoes) {
  TempFolder scratch;
  const std::string database = (scratch / "terminfo").string();
  const std::string outside = (scratch / "outside").string();
  sfxtest::WriteBytes(outside, "kept");
  // Both folders are made beforehand so that the write gets past them and reaches the open of the
  // link itself.
  ASSERT_EQ(mkdir(database.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((database + "/v").c_str(), 0700), 0);
  ASSERT_EQ(symlink(outside.c_str(), (database + "/v/vt100").c_str()), 0);
  EXPECT_FALSE(WriteBuiltInTerminfo(database.c_str(), *FindBuiltInTerminfo("vt100")));
  // Had the open followed the link, O_TRUNC would have emptied this file even before a byte was
  // written.
  EXPECT_EQ(sfxtest::ReadBytes(outside), "kept");
}

}  // namespace
}  // namespace sfx
