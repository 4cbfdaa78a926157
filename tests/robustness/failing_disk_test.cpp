// The installer on a disk that fails: writes that fail, fall short or are interrupted, a close
// that fails, a folder or a file that cannot be made. The failures are injected through the
// backend's test hooks and hit one output file only; each case states the lines and files the
// run must end with. A write that did not reach the disk never counts as verified.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/posix/test_hooks.h"
#include "tests/robustness/outcome.h"

namespace sfxtest {
namespace {

constexpr char OverwriteCaption[] = "== Conferma sovrascrittura di... ==";

// What the hooks do to writes into the file b.txt is written as: a file in progress in
// "/sub/deep/" (it gets its final name only once verified).
enum class Disk {
  Healthy,
  WritesFail,       // every write: -1, ENOSPC
  WritesNothing,    // every write reports 0 bytes
  FillsUp,          // the first FillLimit bytes reach the file, then ENOSPC
  ShortWrites,      // at most 1000 bytes per call, never failing
  Interrupted,      // every other call: -1, EINTR
  CloseFails,       // closing the file: -1, EIO
};
constexpr size_t FillLimit = 40000;

Disk disk = Disk::Healthy;
size_t writtenToTarget = 0;
int targetFd = -1;
bool interruptNext = true;

bool IsTarget(int fd) {
  char link[64];
  char path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::strstr(path, "/sub/deep/") != nullptr;
}

ssize_t FailingWrite(int fd, const void* buffer, size_t count) {
  if (!IsTarget(fd)) return write(fd, buffer, count);
  targetFd = fd;
  switch (disk) {
    case Disk::WritesFail:
      errno = ENOSPC;
      return -1;
    case Disk::WritesNothing:
      return 0;
    case Disk::FillsUp: {
      const size_t room = FillLimit - writtenToTarget;
      if (room == 0) {
        errno = ENOSPC;
        return -1;
      }
      const ssize_t n = write(fd, buffer, count < room ? count : room);
      if (n > 0) writtenToTarget += static_cast<size_t>(n);
      return n;
    }
    case Disk::ShortWrites:
      return write(fd, buffer, count < 1000 ? count : 1000);
    case Disk::Interrupted:
      interruptNext = !interruptNext;
      if (!interruptNext) {
        errno = EINTR;
        return -1;
      }
      return write(fd, buffer, count);
    case Disk::Healthy:
    case Disk::CloseFails:
      break;
  }
  return write(fd, buffer, count);
}

int FailingClose(int fd) {
  if (disk == Disk::CloseFails && fd == targetFd) {
    targetFd = -1;
    errno = EIO;
    return -1;
  }
  return 0;
}

// Deterministic bytes that do not compress, so the deflated copy is flushed in several windows.
std::string Noise(size_t count) {
  std::string bytes(count, '\0');
  uint32_t state = 7;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

const FileList Originals = {{"a.txt", "primo"}, {"sub/deep/b.txt", Noise(100000)}, {"c.txt", "terzo"}};

struct DiskCase {
  const char* what;
  Disk disk;
  std::function<void(const fs::path& dest)> prepare;  // puts things in the way of the install
  std::string laterKeys;
  Outcome outcome;
};

class FailingDiskTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sfx::testhooks::SetWriteHook(nullptr);
    sfx::testhooks::SetCloseHook(nullptr);
  }
  Scene scene;
};

TEST_F(FailingDiskTest, EachFailureEndsWithItsMessageAndNoFailedWriteCountsAsVerified) {
  const std::string b = (scene.Dest() / "sub" / "deep" / "b.txt").string();
  const std::string deep = (scene.Dest() / "sub" / "deep").string();
  // The outcome line names the first failure: the path and the system's reason.
  const auto failed = [](const std::string& path, const char* reason) {
    return "Installazione non riuscita: " + path + ": " + reason + ".";
  };
  const std::string full = failed(b, "No space left on device");
  const DiskCase cases[] = {
      {"every write fails", Disk::WritesFail, {}, "",
       {{CrcMessage, full}, {}, {Originals[0], Originals[2]}, {"sub/deep/b.txt"}, {}}},
      {"every write reports nothing written", Disk::WritesNothing, {}, "",
       {{CrcMessage, full}, {}, {Originals[0], Originals[2]}, {"sub/deep/b.txt"}, {}}},
      {"the disk fills up inside the file", Disk::FillsUp, {}, "",
       {{CrcMessage, full}, {}, {Originals[0], Originals[2]}, {"sub/deep/b.txt"}, {}}},
      {"the disk fills up while the file is overwritten",
       Disk::FillsUp, [](const fs::path& dest) { WriteTree(dest, {{"sub/deep/b.txt", "vecchio"}}); }, "\n",
       {{OverwriteCaption, CrcMessage, full}, {}, {Originals[0], {"sub/deep/b.txt", "vecchio"}, Originals[2]}, {}, {}}},
      {"writes fall short but go on", Disk::ShortWrites, {}, "", {{}, {CrcMessage}, Originals, {}, {}}},
      {"writes are interrupted and retried", Disk::Interrupted, {}, "", {{}, {CrcMessage}, Originals, {}, {}}},
      {"the close fails", Disk::CloseFails, {}, "",
       {{"[Errore chiudendo...] " + b, CrcMessage, failed(b, "Input/output error")}, {},
        {Originals[0], Originals[2]}, {"sub/deep/b.txt"}, {}}},
      {"a folder cannot be created below a file", Disk::Healthy,
       [](const fs::path& dest) { WriteTree(dest, {{"sub", "un file"}}); }, "",
       {{"[Errore nel cambio directory] " + deep, CrcMessage, failed(deep, "Not a directory")}, {},
        {Originals[0], {"sub", "un file"}}, {}, {"c.txt"}}},
      {"a file stands where the folder must be", Disk::Healthy,
       [](const fs::path& dest) { WriteTree(dest, {{"sub/deep", "un file"}}); }, "",
       {{"[Impossibile aprire...] " + b, CrcMessage, failed(b, "Not a directory")}, {},
        {Originals[0], Originals[2]}, {}, {}}},
      {"a folder stands where the file must be", Disk::Healthy,
       [](const fs::path& dest) { fs::create_directories(dest / "sub" / "deep" / "b.txt"); }, "\n",
       {{OverwriteCaption, "[Impossibile aprire...] " + b, CrcMessage, failed(b, "Is a directory")}, {},
        {Originals[0], Originals[2]}, {}, {}}},
  };
  for (const bool deflate : {false, true}) {
    const fs::path zip = scene.Fixture(deflate ? "deflated.zip" : "stored.zip");
    MakePythonZip(Originals, zip, deflate);
    const fs::path image = scene.Fixture("installer");
    WriteImage(image, zip);
    for (const DiskCase& c : cases) {
      SCOPED_TRACE(std::string(deflate ? "deflated, " : "stored, ") + c.what);
      disk = c.disk;
      writtenToTarget = 0;
      targetFd = -1;
      sfx::testhooks::SetWriteHook(FailingWrite);
      sfx::testhooks::SetCloseHook(FailingClose);
      const fs::path dest = scene.Dest();
      const RunOutput output =
          scene.Install(image, c.laterKeys, c.prepare ? std::function<void()>([&] { c.prepare(dest); }) : nullptr);
      sfx::testhooks::SetWriteHook(nullptr);
      sfx::testhooks::SetCloseHook(nullptr);
      scene.Verify(output, c.outcome, Originals);
    }
  }
}

}  // namespace
}  // namespace sfxtest
