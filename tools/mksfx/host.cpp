#include "tools/mksfx/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {

std::string Reason() { return std::strerror(errno); }

[[noreturn]] void CannotRead(const std::string& path) {
  throw Error("cannot read '" + path + "': " + Reason());
}

}  // namespace

FileFacts Examine(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) CannotRead(path);
  FileFacts facts;
  facts.IsFolder = S_ISDIR(st.st_mode);
  facts.IsRegular = S_ISREG(st.st_mode);
  facts.Size = static_cast<uint64_t>(st.st_size);
  facts.ModifiedAt = st.st_mtime;
  facts.Mode = st.st_mode;
  return facts;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) CannotRead(path);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* e = readdir(dir.get())) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) CannotRead(path);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), free);
  if (!resolved) CannotRead(path);
  return resolved.get();
}

bool IsReadableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) CannotRead(path);
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      CannotRead(path);
    }
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  close(fd);
  return data;
}

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return "";
  std::string path(buffer.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string PromptWithoutEcho(const std::string& prompt) {
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) throw Error("no terminal to ask for the password on; use --password-file");
  termios saved{};
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  ssize_t ignored = write(tty, prompt.data(), prompt.size());
  (void)ignored;
  std::string line;
  char c;
  ssize_t n;
  while ((n = read(tty, &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
    if (n == 1 && (c == '\n' || c == '\r')) break;
    if (n == 1) line.push_back(c);
  }
  if (restore) tcsetattr(tty, TCSAFLUSH, &saved);
  close(tty);
  return line;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

const char* NullDevicePath() { return "/dev/null"; }

PendingFile::PendingFile(const std::string& finalPath) : finalPath_(finalPath) {
  std::string pattern = finalPath + ".partXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw Error("cannot create '" + pattern + "': " + Reason());
  tempPath_ = name.data();
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(tempPath_.c_str());
}

void PendingFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("cannot write '" + tempPath_ + "': " + Reason());
    p += n;
    size -= static_cast<size_t>(n);
    position_ += static_cast<uint64_t>(n);
  }
}

void PendingFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("cannot write '" + tempPath_ + "': " + Reason());
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void PendingFile::Commit() {
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, 0777 & ~mask) != 0 || fsync(fd_) != 0) {
    throw Error("cannot finish '" + tempPath_ + "': " + Reason());
  }
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw Error("cannot finish '" + tempPath_ + "': " + Reason());
  if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    throw Error("cannot rename '" + tempPath_ + "' to '" + finalPath_ + "': " + Reason());
  }
  committed_ = true;
}

}  // namespace sfx::mksfx
