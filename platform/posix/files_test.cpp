// Moves, reads and writes of file handles: the layer keeps the position of the handle it last
// moved itself, so each sequence below must read and write what the system's own position
// would give.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/scratch_folder.h"

namespace sfx {
namespace {

std::string Read(FileHandle file, uint32_t count) {
  std::string text(count, '\0');
  uint32_t got = 0;
  EXPECT_TRUE(ReadFile(file, text.data(), count, &got, nullptr));
  text.resize(got);
  return text;
}

// A file of `count` letters in a pattern that repeats at no short period; returns them.
std::string WriteLetters(const char* path, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += static_cast<char>('a' + (i * 7 + i / 251) % 26);
  std::ofstream(path) << bytes;
  return bytes;
}

FileHandle Open(const char* path, uint32_t access, uint32_t disposition) {
  return CreateFileA(path, access, 0, nullptr, disposition, FileAttributeNormal, InvalidHandleValue);
}

TEST(Files, ReadsFollowEveryMoveAndEachHandleKeepsItsOwnPosition) {
  sfxtest::ScratchFolder scratch("files");
  std::ofstream("a") << "0123456789";
  std::ofstream("b") << "abcdefghij";
  FileHandle a = Open("a", GenericRead, OpenExisting);
  FileHandle b = Open("b", GenericRead, OpenExisting);
  ASSERT_NE(a, InvalidHandleValue);
  ASSERT_NE(b, InvalidHandleValue);
  EXPECT_EQ(Read(a, 2), "01");
  EXPECT_EQ(SetFilePointer(a, 5, nullptr, FileBegin), 5u);
  EXPECT_EQ(Read(a, 2), "56");
  EXPECT_EQ(Read(a, 2), "78");
  EXPECT_EQ(SetFilePointer(a, 7, nullptr, FileBegin), 7u);  // back, over bytes already read
  EXPECT_EQ(Read(a, 2), "78");
  EXPECT_EQ(Read(b, 3), "abc");  // never moved: its own position
  EXPECT_EQ(SetFilePointer(b, 8, nullptr, FileBegin), 8u);
  EXPECT_EQ(Read(a, 5), "9");  // the other handle's move left this one where it was
  EXPECT_EQ(Read(b, 5), "ij");
  EXPECT_EQ(Read(b, 5), "");
  EXPECT_EQ(SetFilePointer(a, 20, nullptr, FileBegin), 20u);  // past the end reads nothing
  EXPECT_EQ(Read(a, 1), "");
  EXPECT_EQ(SetFilePointer(a, -1, nullptr, FileBegin), InvalidSetFilePointer);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
}

TEST(Files, ShortAndLongReadsAtAnyPositionGiveTheFilesBytes) {
  sfxtest::ScratchFolder scratch("files");
  const std::string bytes = WriteLetters("big", 30000);
  FileHandle big = Open("big", GenericRead, OpenExisting);
  ASSERT_NE(big, InvalidHandleValue);
  struct Step {
    int32_t moveTo;  // -1: read on from where the last read ended
    uint32_t count;
  };
  // Short reads inside one read-ahead, across its end, backwards, long reads between them, and
  // reads that meet the end of the file.
  const Step steps[] = {{0, 30},     {-1, 16},    {-1, 4000},  {8180, 30},  {-1, 8000},  {100, 51},
                        {8191, 2},   {-1, 32768}, {29990, 30}, {-1, 5},     {12000, 9000},
                        {-1, 8191},  {29999, 1},  {30000, 1},  {5, 8192},   {-1, 3}};
  uint32_t at = 0;
  for (const Step& step : steps) {
    if (step.moveTo >= 0) {
      EXPECT_EQ(SetFilePointer(big, step.moveTo, nullptr, FileBegin), static_cast<uint32_t>(step.moveTo));
      at = static_cast<uint32_t>(step.moveTo);
    }
    SCOPED_TRACE(testing::Message() << "read of " << step.count << " at " << at);
    const std::string expected = at < bytes.size() ? bytes.substr(at, step.count) : "";
    EXPECT_EQ(Read(big, step.count), expected);
    at += static_cast<uint32_t>(expected.size());
  }
  EXPECT_TRUE(CloseHandle(big));
}

TEST(Files, ReadsAtPositionsThroughWindowsGiveTheFilesBytes) {
  sfxtest::ScratchFolder scratch("files");
  const std::string bytes = WriteLetters("big", 70000);
  FileHandle big = Open("big", GenericRead, OpenExisting);
  ASSERT_NE(big, InvalidHandleValue);
  // Two windows over one file, as two workers keep them: each read goes through the one named.
  FileWindow windows[2] = {};
  struct Step {
    int window;
    int64_t position;
    uint32_t count;
  };
  // Small reads on from each other, across a window's end, backwards, long reads that pass the
  // window by, the other window between them, and reads at and past the file's end.
  const Step steps[] = {{0, 0, 30},       {0, 30, 2000},   {1, 40000, 12},  {0, 2030, 5},    {0, 32760, 20},
                        {1, 40012, 8191}, {0, 100, 51},    {0, 10, 32768},  {1, 69990, 30},  {1, 70000, 1},
                        {0, 69999, 1},    {0, 33000, 8192}, {0, 32780, 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "read of " << step.count << " at " << step.position << ", window "
                                    << step.window);
    std::string read(step.count, '\0');
    uint32_t got = 0;
    EXPECT_TRUE(ReadFileAtThrough(big, windows[step.window], read.data(), step.count, step.position, &got));
    read.resize(got);
    const size_t at = static_cast<size_t>(step.position);
    EXPECT_EQ(read, at < bytes.size() ? bytes.substr(at, step.count) : "");
  }
  for (FileWindow& window : windows) ReleaseFileWindow(window);
  EXPECT_TRUE(CloseHandle(big));
}

TEST(Files, AWriteAfterMovesAndReadsLandsWhereTheyLeftThePosition) {
  sfxtest::ScratchFolder scratch("files");
  std::ofstream("c") << "0123456789";
  FileHandle c = Open("c", GenericRead | GenericWrite, OpenExisting);
  ASSERT_NE(c, InvalidHandleValue);
  EXPECT_EQ(SetFilePointer(c, 3, nullptr, FileBegin), 3u);
  EXPECT_EQ(Read(c, 2), "34");
  uint32_t written = 0;
  EXPECT_TRUE(WriteFile(c, "xy", 2, &written, nullptr));
  EXPECT_EQ(Read(c, 3), "789");
  EXPECT_TRUE(CloseHandle(c));
  std::ifstream in("c");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "01234xy789");
}

}  // namespace
}  // namespace sfx
