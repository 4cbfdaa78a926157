// What mksfx needs from the operating system beyond the C++ library: facts about paths,
// reading files (whole or a piece at an offset), its own folder, a terminal prompt that does
// not echo, whether standard error is a terminal, and an output file that appears under its
// name only once it is complete.
//
// Folders, links and resolution go through std::filesystem. Two things stay with POSIX calls,
// for reasons: a file's modification time (C++17 cannot turn a file_time_type into a time_t
// exactly, and stored times must not drift by a rounding), and reading (pread reads a piece at
// an offset from several threads without a shared position, and errno gives the reason).
//
// Errors are thrown as Error with the path and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace sfx::mksfx {

// What the file system says about a path, symbolic links followed.
struct FileFacts {
  bool IsFolder = false;
  bool IsRegular = false;
  bool IsLink = false;  // the path itself is a symbolic link (the rest describes its target)
  uint64_t Size = 0;
  std::time_t ModifiedAt = 0;
  uint32_t Mode = 0;  // the st_mode bits of the target: type and permissions
};

// Throws "cannot read '<path>': <reason>" when the path (or a link's target) cannot be examined.
FileFacts Examine(const std::string& path);

// The names in a folder, without "." and "..", sorted bytewise. Throws when it cannot be read.
std::vector<std::string> ListFolder(const std::string& path);

// The path with every link and "." / ".." resolved; throws when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// True when the resolved path `inner` is `outer` or lies below it (both resolved).
bool IsWithin(const std::string& inner, const std::string& outer);

// True when `path` is a regular file this process may read.
bool IsReadableFile(const std::string& path);

// The whole content of a file. Throws "cannot read '<path>': <reason>".
std::vector<uint8_t> ReadWholeFile(const std::string& path);

// A file open for reading pieces at offsets; ReadAt may be called from several threads at once.
class InputFile {
 public:
  explicit InputFile(const std::string& path);  // throws "cannot read '<path>': <reason>"
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Fills `size` bytes at `offset` into `out`. Throws "cannot read '<path>': <reason>", and
  // "'<path>' changed while it was being packed" when the file ends sooner.
  void ReadAt(uint64_t offset, size_t size, uint8_t* out) const;
  // True when nothing follows `offset` (the file did not grow since it was examined).
  bool EndsAt(uint64_t offset) const;
  // Reads what there is, up to `size` bytes, at `offset`; 0 at the end of the file.
  size_t ReadSome(uint64_t offset, uint8_t* out, size_t size) const;

 private:
  std::string path_;
  int fd_ = -1;
};

// The folder holding the running mksfx executable ("" when the system cannot tell).
std::string ExecutableFolder();

// Asks on the controlling terminal with `prompt` and reads one line with echo off. Throws when
// there is no terminal.
std::string PromptWithoutEcho(const std::string& prompt);

bool StandardErrorIsTerminal();

// A path that swallows whatever is written to it.
const char* NullDevicePath();

// The output path that stands for standard output.
constexpr char StandardOutputName[] = "-";

// A file written under a temporary name in the folder of its final path. Commit makes it
// executable (as far as the umask allows) and renames it into place; if Commit never runs,
// the destructor removes it, so a failed run leaves nothing behind. For StandardOutputName the
// file is an unnamed one in the temporary folder ($TMPDIR, else /tmp), since the writer goes
// back to earlier bytes, and Commit copies it to standard output: nothing reaches standard
// output unless the installer is complete.
class PendingFile {
 public:
  explicit PendingFile(const std::string& finalPath);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  void Write(const void* data, size_t size);
  // Overwrites bytes already written, at `offset`; the write position is unchanged.
  void WriteAt(uint64_t offset, const void* data, size_t size);
  // Drops everything from `offset` on; writing goes on from there.
  void TruncateTo(uint64_t offset);
  uint64_t Position() const { return position_; }
  void Commit();

 private:
  void CopyToStandardOutput();

  std::string finalPath_;
  std::string tempPath_;
  int fd_ = -1;
  uint64_t position_ = 0;
  bool committed_ = false;
};

}  // namespace sfx::mksfx
