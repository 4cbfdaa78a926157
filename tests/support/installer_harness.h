// Test support: scratch folders, archives made by real tools, installer images, and runs of
// the installer, in-process or as the built stub, in plain mode.
//
// An image is what the installer reads: config::ImageSize bytes standing for the program image
// (zeros for in-process runs, the real stub for end-to-end runs), the 8-byte prefix whose first
// u32 is the image's total size, then the ZIP archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sfxtest {

namespace fs = std::filesystem;

// A new folder below the system's temporary folder; it and everything in it go at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Runs `command` through /bin/sh; returns its exit status.
int Shell(const std::string& command);
// `path` in single quotes for the shell.
std::string Quoted(const fs::path& path);

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);

// Files to pack, name (with '/' for folders) and content.
using FileList = std::vector<std::pair<std::string, std::string>>;
// Writes `files` below `root`, creating their folders.
void WriteTree(const fs::path& root, const FileList& files);

// Every file and folder below `root`: relative path ('/'-separated) to content; folders map to
// the marker "<folder>".
std::map<std::string, std::string> ReadTree(const fs::path& root);

// Archives made by real tools. `source` is packed recursively, names relative to it.
enum class Tool { InfoZip, InfoZipNoExtra, InfoZipStored, SevenZip, PythonDeflated, PythonStored };
const char* ToolName(Tool tool);
// Packs `source` into `zip` with `tool`; with a password when `password` is not empty (Info-ZIP
// only). Info-ZIP and 7z also write folder entries.
void MakeZip(Tool tool, const fs::path& source, const fs::path& zip, const std::string& password = "");
// Writes a ZIP with Python's zipfile holding exactly `files` under those names, in that order,
// deflated or stored. `streamed` writes it to a pipe, so the sizes go only into data descriptors.
void MakePythonZip(const FileList& files, const fs::path& zip, bool deflated, bool streamed = false);

// The image bytes for `zip` with `program` standing for the program image (zeros when empty).
std::string ImageBytes(const std::string& zip, const std::string& program = "");
void WriteImage(const fs::path& image, const fs::path& zip, const std::string& program = "");

// Extracts `zip` with Info-ZIP unzip into `into`.
void Unzip(const fs::path& zip, const fs::path& into, const std::string& password = "");

// The offset of the local header of entry `index` (0-based) in `zip`, walking the headers by
// their sizes (no data descriptors).
size_t LocalHeaderOffset(const std::string& zip, int index);
void PutU16(std::string& bytes, size_t offset, uint16_t value);
// True when `password` passes the one-byte check of the first encrypted entry of `zip`. Which
// wrong passwords slip through depends on the random encryption header a tool wrote, so a test
// that needs a wrong password to be refused (or let through) picks one with this.
bool PassesPasswordCheck(const std::string& zip, const std::string& password);
// `count` wrong passwords, one per line, that the one-byte check of `zip` refuses.
std::string RefusedPasswords(const std::string& zip, int count);
void PutU32(std::string& bytes, size_t offset, uint32_t value);

struct RunOutput {
  std::vector<std::string> lines;
  bool Has(const std::string& line) const;
  int Count(const std::string& line) const;
  std::string Joined() const;  // every line, for failure messages
};

// The threads the installer decodes on in this test run: SFX_TEST_THREADS when set (the same
// tests run again with several), otherwise 1.
unsigned ThreadsUnderTest();

// Runs the installer in this process on `image` with the plain front end reading `keys`, and
// `tempFolder` as TMPDIR, decoding on `threads` threads (0: ThreadsUnderTest()). The current
// folder and TMPDIR are restored afterwards.
RunOutput RunInstaller(const fs::path& image, const std::string& keys, const fs::path& tempFolder,
                       unsigned threads = 0);

// Runs the program `executable` with `keys` on its standard input through a pipe and returns
// its output lines and exit status; `workFolder` is its current folder, `tempFolder` its TMPDIR.
// With SFX_TEST_THREADS set the program is given "--threads" and that count (a stub then runs
// its options' way, which in a pipe asks what a run without arguments asks).
RunOutput RunProgram(const fs::path& executable, const std::string& keys, const fs::path& workFolder,
                     const fs::path& tempFolder, int* status);

// Waits until `path` exists (a launched program writes it), for at most a generous while.
bool WaitForFile(const fs::path& path);

}  // namespace sfxtest
