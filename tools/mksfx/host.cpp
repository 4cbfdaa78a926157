/*
 * Wraps POSIX and std::filesystem calls so that failures to read or write come out as Error with
 * the system's reason. Reading goes through InputFile, whose ReadSome is the one place that calls
 * pread for it; ReadAt, EndsAt and ReadWholeFile build on it. Output goes through PendingFile:
 * Write appends, WriteAt and TruncateTo revise what is there, and Commit publishes it last.
 * Without a completed Commit, the destructor discards the temporary file.
 */
#include "tools/mksfx/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/mksfx/error.h"

namespace sfx::mksfx {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called before another system call can overwrite it.
std::string Reason() { return std::strerror(errno); }

[[noreturn]] void CannotRead(const std::string& path) {
  throw Error("cannot read '" + path + "': " + Reason());
}

[[noreturn]] void CannotRead(const std::string& path, const std::error_code& ec) {
  throw Error("cannot read '" + path + "': " + ec.message());
}

}  // namespace

FileFacts Examine(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) CannotRead(path);
  FileFacts facts;
  facts.IsFolder = S_ISDIR(st.st_mode);
  facts.IsRegular = S_ISREG(st.st_mode);
  std::error_code ec;
  // symlink_status looks at the path itself, where stat above followed the link. An error here
  // leaves IsLink false instead of throwing.
  facts.IsLink = fs::is_symlink(fs::symlink_status(path, ec));
  facts.Size = static_cast<uint64_t>(st.st_size);
  facts.ModifiedAt = st.st_mtime;
  facts.Mode = st.st_mode;
  return facts;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::error_code ec;
  std::vector<std::string> names;
  // A failed open or increment sets `ec` and ends the loop, so the check after it tells a failure
  // from the end of the folder.
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) CannotRead(path, ec);
  // The system lists names in no promised order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) CannotRead(path, ec);
  return resolved.string();
}

bool IsWithin(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  // A matching prefix must end at a folder boundary: "/a/bc" starts with "/a/b", but the next
  // character is 'c', so it is not inside. "/" needs its own case because it already ends in the
  // slash.
  return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

bool IsReadableFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && access(path.c_str(), R_OK) == 0;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  InputFile file(path);
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  for (;;) {
    // The bytes gathered so far are the next offset, and reading goes on until nothing comes back,
    // so no size is needed beforehand.
    const size_t n = file.ReadSome(data.size(), chunk, sizeof chunk);
    if (n == 0) break;
    data.insert(data.end(), chunk, chunk + n);
  }
  return data;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) CannotRead(path);
}

InputFile::~InputFile() { close(fd_); }

size_t InputFile::ReadSome(uint64_t offset, uint8_t* out, size_t size) const {
  for (;;) {
    const ssize_t n = pread(fd_, out, size, static_cast<off_t>(offset));
    if (n >= 0) return static_cast<size_t>(n);
    // An interrupted read is tried again; CannotRead does not return, so any other error leaves
    // the loop by throwing.
    if (errno != EINTR) CannotRead(path_);
  }
}

// pread may deliver less than asked, so this repeats until `size` bytes are in. Zero bytes before
// that means the file ends too soon.
void InputFile::ReadAt(uint64_t offset, size_t size, uint8_t* out) const {
  while (size > 0) {
    const size_t n = ReadSome(offset, out, size);
    if (n == 0) throw Error("'" + path_ + "' changed while it was being packed");
    offset += n;
    out += n;
    size -= n;
  }
}

bool InputFile::EndsAt(uint64_t offset) const {
  uint8_t probe;
  return ReadSome(offset, &probe, 1) == 0;
}

std::string ExecutableFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? "" : self.parent_path().string();
}

std::string PromptWithoutEcho(const std::string& prompt) {
  // Opens the terminal itself, so the prompt works even when standard input or output is
  // redirected.
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) throw Error("no terminal to ask for the password on; use --password-file");
  termios saved{};
  // When the settings cannot be read, they are neither changed nor restored.
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the newline while ECHO is off, so the cursor moves to the next line after
    // Enter.
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  ssize_t ignored = write(tty, prompt.data(), prompt.size());
  (void)ignored;
  std::string line;
  char c;
  ssize_t n;
  // An interrupted read goes on; end of input or another error ends the line with what has
  // arrived.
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
  const bool toStandardOutput = finalPath == StandardOutputName;
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern = toStandardOutput
                            ? std::string(temporary && *temporary ? temporary : "/tmp") + "/mksfx-XXXXXX"
                            : finalPath + ".partXXXXXX";
  // mkstemp replaces the six X's in place, so it needs a writable, NUL-terminated copy. "setup"
  // becomes "setup.part" plus six characters, in the same folder, which keeps the later rename
  // within one file system.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = mkstemp(name.data());
  if (fd_ < 0) throw Error("cannot create '" + pattern + "': " + Reason());
  tempPath_ = name.data();
  // The open descriptor keeps the data alive without a name; the space is freed when it is closed.
  if (toStandardOutput) unlink(tempPath_.c_str());
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) close(fd_);
  // Also runs when Commit threw halfway, for example because the rename failed.
  if (!committed_ && finalPath_ != StandardOutputName) unlink(tempPath_.c_str());
}

void PendingFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // write may take only part of the data; the pointer, the remaining size and position_ advance
    // by what was taken.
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
    // pwrite leaves the descriptor's own offset alone, so the next Write still continues at
    // position_.
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("cannot write '" + tempPath_ + "': " + Reason());
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
}

void PendingFile::TruncateTo(uint64_t offset) {
  // ftruncate does not move the file offset. Without the seek, the next Write would land beyond
  // the new end and leave a gap of zeros.
  if (ftruncate(fd_, static_cast<off_t>(offset)) != 0 ||
      lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    throw Error("cannot write '" + tempPath_ + "': " + Reason());
  }
  position_ = offset;
}

void PendingFile::Commit() {
  if (finalPath_ == StandardOutputName) {
    CopyToStandardOutput();
    committed_ = true;
    return;
  }
  // The umask can only be read by setting it, so it is put back at once.
  mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates the file for its owner alone; with umask 022 this widens it to 0755. fsync
  // comes before the rename, so the final name does not appear ahead of the content.
  if (fchmod(fd_, 0777 & ~mask) != 0 || fsync(fd_) != 0) {
    throw Error("cannot finish '" + tempPath_ + "': " + Reason());
  }
  int fd = fd_;
  // Cleared before closing, so the destructor cannot close the same descriptor again, even when
  // close fails.
  fd_ = -1;
  if (close(fd) != 0) throw Error("cannot finish '" + tempPath_ + "': " + Reason());
  if (rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
    throw Error("cannot rename '" + tempPath_ + "' to '" + finalPath_ + "': " + Reason());
  }
  committed_ = true;
}

void PendingFile::CopyToStandardOutput() {
  std::vector<char> buffer(1 << 16);
  // Copies exactly position_ bytes from the start using pread, wherever the write offset stands.
  // The inner loop finishes each block when standard output takes it in parts.
  for (uint64_t at = 0; at < position_;) {
    const ssize_t n = pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw Error("cannot read '" + tempPath_ + "': " + Reason());
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(STDOUT_FILENO, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw Error("cannot write the installer to standard output: " + Reason());
      done += w;
    }
    at += static_cast<uint64_t>(n);
  }
}

}  // namespace sfx::mksfx
