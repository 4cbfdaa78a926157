/*
 * Builds ZIP archives and installer images for the tests, runs the installer on them and collects
 * its output as lines. Archives come from external tools or a small Python script, and an image is
 * the program, an 8-byte prefix and the archive joined together. A run takes place either inside
 * the test process, with scripted keys and an output buffer, or in a child process connected
 * through two pipes. The in-process way changes process-wide state such as TMPDIR and the front
 * end, which is put back afterwards, so such runs must not overlap. Other helpers walk local
 * headers to find entries to damage or passwords that will be refused.
 */
#include "tests/support/installer_harness.h"

#include "platform/posix/interrupts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "integrity/crc32.h"
#include "integrity/zipcrypto.h"
#include "platform/platform.h"
#include "platform/posix/frontend.h"
#include "platform/posix/options.h"
#include "platform/posix/plain_frontend.h"
#include "platform/posix/posix_internal.h"
#include "platform/posix/test_hooks.h"
#include "platform/posix/window_model.h"
#include "sfx_config.h"

namespace sfxtest {

namespace {

// Hex lets names and contents of any bytes pass through JSON unchanged. The loop variable is
// unsigned because a negative char would index outside the digits.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Writes a ZIP from a manifest of hex names and contents, to a file or through a pipe.
constexpr char PythonZipWriter[] = R"(
import io, json, sys, warnings, zipfile
warnings.simplefilter("ignore")
files = json.load(open(sys.argv[1]))
method = zipfile.ZIP_DEFLATED if sys.argv[3] == '1' else zipfile.ZIP_STORED
class Pipe(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def seekable(self): return False
    def write(self, b): self.f.write(b); return len(b)
with open(sys.argv[2], 'wb') as f:
    out = Pipe(f) if sys.argv[4] == '1' else f
    with zipfile.ZipFile(out, 'w', method) as z:
        for name, data in files:
            info = zipfile.ZipInfo(bytes.fromhex(name).decode('utf-8', 'surrogateescape'),
                                   date_time=(2020, 1, 2, 3, 4, 6))
            info.compress_type = method
            z.writestr(info, bytes.fromhex(data))
)";

// Output callback of the plain front end; the context is the string that gathers the run's text.
void AppendOutput(void* context, const char* bytes, size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Restores the current folder and TMPDIR when a run is over, however it ends.
class ProcessScope {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  explicit ProcessScope(const fs::path& tempFolder) : folder_(fs::current_path()) {
    const char* old = std::getenv("TMPDIR");
    hadTmp_ = old != nullptr;
    if (old) oldTmp_ = old;
    setenv("TMPDIR", tempFolder.c_str(), 1);
  }
  ~ProcessScope() {
    fs::current_path(folder_);
    // An unset TMPDIR is not the same as an empty one, so it is removed again and not set to "".
    if (hadTmp_) {
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  fs::path folder_;
  bool hadTmp_ = false;
  std::string oldTmp_;
};

}  // namespace

// mkdtemp replaces the X characters in the buffer itself and creates a folder open to its owner
// only. The canonical path is kept so that comparisons with printed paths still hold when the
// system's temporary folder is reached through a link.
TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "sfxkit-test-XXXXXX").string();
  if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
  // A destructor must not throw, so a folder that cannot be removed is left behind silently.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Returns the command's exit status, or -1 when it did not exit normally, for example after a
// signal.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
// quote added and the quoting opened again: it's becomes 'it'\''s'.
std::string Quoted(const fs::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// test for existence first.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteTree(const fs::path& root, const FileList& files) {
  for (const auto& [name, content] : files) {
    const fs::path path = root / name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, content);
  }
}

// Folders appear with the content "<folder>", so a comparison of two trees also notices missing or
// extra empty folders. A missing root gives an empty map.
std::map<std::string, std::string> ReadTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    tree[name] = entry.is_directory() ? "<folder>" : ReadBytes(entry.path());
  }
  return tree;
}

const char* ToolName(Tool tool) {
  switch (tool) {
    case Tool::InfoZip: return "InfoZip";
    case Tool::InfoZipNoExtra: return "InfoZipNoExtra";
    case Tool::InfoZipStored: return "InfoZipStored";
    case Tool::SevenZip: return "SevenZip";
    case Tool::PythonDeflated: return "PythonDeflated";
    case Tool::PythonStored: return "PythonStored";
  }
  return "?";
}

// Info-ZIP and 7z run inside the source folder to get relative names, so the archive path must be
// absolute. The password is used by the Info-ZIP variants alone.
void MakeZip(Tool tool, const fs::path& source, const fs::path& zip, const std::string& password) {
  const std::string in = "cd " + Quoted(source) + " && ";
  const std::string pw = password.empty() ? "" : " -P " + Quoted(password);
  std::string command;
  switch (tool) {
    case Tool::InfoZip: command = in + "zip -q -r" + pw + " " + Quoted(zip) + " ."; break;
    case Tool::InfoZipNoExtra: command = in + "zip -q -r -X" + pw + " " + Quoted(zip) + " ."; break;
    case Tool::InfoZipStored: command = in + "zip -q -r -0" + pw + " " + Quoted(zip) + " ."; break;
    case Tool::SevenZip: command = in + "7z a -tzip -bd -bso0 -bsp0 " + Quoted(zip) + " . >/dev/null"; break;
    case Tool::PythonDeflated:
    case Tool::PythonStored: {
      FileList files;
      // The map is sorted, so the Python archives hold their entries in order of name; folders get
      // no entry of their own.
      for (const auto& [name, content] : ReadTree(source)) {
        if (content != "<folder>") files.emplace_back(name, content);
      }
      MakePythonZip(files, zip, tool == Tool::PythonDeflated);
      return;
    }
  }
  ASSERT_EQ(Shell(command), 0) << command;
}

// Writes the files in the order given, which lets callers address entries by index. The manifest
// for a.txt holding "a" is [["612e747874","61"]]. With `streamed` the script writes to an output
// that cannot seek, so zipfile puts sizes and CRC after the data.
void MakePythonZip(const FileList& files, const fs::path& zip, bool deflated, bool streamed) {
  const fs::path manifest = zip.string() + ".json";
  const fs::path script = zip.string() + ".py";
  std::string json = "[";
  for (const auto& [name, content] : files) {
    if (json.size() > 1) json += ",";
    json += "[\"" + Hex(name) + "\",\"" + Hex(content) + "\"]";
  }
  json += "]";
  WriteBytes(manifest, json);
  WriteBytes(script, PythonZipWriter);
  const std::string command = std::string(SFX_TEST_PYTHON) + " " + Quoted(script) + " " + Quoted(manifest) + " " + Quoted(zip) + " " +
                              (deflated ? "1" : "0") + " " + (streamed ? "1" : "0");
  ASSERT_EQ(Shell(command), 0) << command;
  fs::remove(manifest);
  fs::remove(script);
}

// The prefix starts with the size of the whole image, itself included, in little-endian order; its
// other four bytes are zero. A program of 1000 bytes and an archive of 200 give 1208, stored as B8
// 04 00 00. Without a program, zeros of the configured image size take its place.
std::string ImageBytes(const std::string& zip, const std::string& program) {
  std::string image = program.empty() ? std::string(static_cast<size_t>(sfx::config::ImageSize), '\0') : program;
  const uint32_t total = static_cast<uint32_t>(image.size() + 8 + zip.size());
  std::string prefix(8, '\0');
  PutU32(prefix, 0, total);
  return image + prefix + zip;
}

void WriteImage(const fs::path& image, const fs::path& zip, const std::string& program) {
  WriteBytes(image, ImageBytes(ReadBytes(zip), program));
}

// The -o switch overwrites without asking; a question from unzip would hold up the test.
void Unzip(const fs::path& zip, const fs::path& into, const std::string& password) {
  const std::string pw = password.empty() ? "" : " -P " + Quoted(password);
  const std::string command = "unzip -qq -o" + pw + " " + Quoted(zip) + " -d " + Quoted(into);
  ASSERT_EQ(Shell(command), 0) << command;
}

// Steps over `index` entries by header, name, extra field and data. A stored one-byte a.txt takes
// 30 + 5 + 0 + 1 bytes, so the next header is at 36. The compressed size must be in the local
// header, which excludes streamed archives, and the index must exist.
size_t LocalHeaderOffset(const std::string& zip, int index) {
  size_t offset = 0;
  auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(zip[at]) | static_cast<uint8_t>(zip[at + 1]) << 8); };
  for (int i = 0; i < index; ++i) {
    const size_t compressed = u16(offset + 18) | u16(offset + 20) << 16;
    offset += 30 + u16(offset + 26) + u16(offset + 28) + compressed;
  }
  return offset;
}

// Applies the installer's own check to the first encrypted entry, so the answer agrees with what a
// run will decide.
bool PassesPasswordCheck(const std::string& zip, const std::string& password) {
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(zip.at(at)) | static_cast<uint8_t>(zip.at(at + 1)) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t header = 0;
  // Bit 0 of the flags marks an encrypted entry; the ones before it are stepped over.
  while ((u16(header + 6) & 1) == 0) {
    size_t next = header + 30 + u16(header + 26) + u16(header + 28) + u32(header + 18);
    // Bit 3 announces a data descriptor behind the data: 12 bytes, or 16 when it begins with its
    // optional signature.
    if (u16(header + 6) & 8) next += zip.compare(next, 4, "PK\x07\x08", 4) == 0 ? 16 : 12;
    header = next;
  }
  const size_t data = header + 30 + u16(header + 26) + u16(header + 28);
  uint8_t block[24];
  std::memcpy(block + 12, zip.data() + data, 12);
  // The installer's table exists only while it runs, so the check makes one for itself.
  const bool made = sfx::CrcTable == nullptr;
  sfx::AllocateCrcTable();
  // In ZIP encryption the check byte comes from the CRC or, when bit 3 is set, from the file time,
  // so flags, CRC and time are all handed over.
  const bool passes = sfx::CheckPassword(block, 12, static_cast<uint16_t>(u16(header + 6)), u32(header + 14),
                                         u32(header + 10), password.c_str(), static_cast<int32_t>(password.size()));
  // A table that existed before the call is still in use elsewhere and must survive.
  if (made) sfx::ReleaseCrcTable();
  return passes;
}

// The check compares very little data, so a wrong password can pass it by chance and would then
// not count as refused. Such candidates are skipped: if sbagliata1 passes, a count of 3 gives the
// numbers 0, 2 and 3.
std::string RefusedPasswords(const std::string& zip, int count) {
  std::string keys;
  for (int i = 0, refused = 0; refused < count; ++i) {
    const std::string wrong = "sbagliata" + std::to_string(i);
    if (PassesPasswordCheck(zip, wrong)) continue;
    keys += wrong + "\n";
    ++refused;
  }
  return keys;
}

void PutU16(std::string& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

// Low half first, matching the little-endian fields of ZIP and of the image prefix.
void PutU32(std::string& bytes, size_t offset, uint32_t value) {
  PutU16(bytes, offset, static_cast<uint16_t>(value & 0xFFFF));
  PutU16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

bool RunOutput::Has(const std::string& line) const { return Count(line) > 0; }

int RunOutput::Count(const std::string& line) const {
  int count = 0;
  for (const std::string& l : lines) count += l == line;
  return count;
}

std::string RunOutput::Joined() const {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

unsigned ThreadsUnderTest() {
  const char* threads = std::getenv("SFX_TEST_THREADS");
  return threads && *threads ? static_cast<unsigned>(std::strtoul(threads, nullptr, 10)) : 1;
}

// Runs the installer inside the test process. Module name, window model and front end must be set
// before ProgramMain, and the held program is started after the run folder is gone. A thread count
// of 0 means the one from the environment.
RunOutput RunInstaller(const fs::path& image, const std::string& keys, const fs::path& tempFolder,
                       unsigned threads) {
  ProcessScope scope(tempFolder);
  sfx::SetExtractionThreads(threads ? threads : ThreadsUnderTest());
  const std::string imagePath = image.string();
  std::string output;
  sfx::testhooks::SetModuleFileName(imagePath.c_str());
  // Window state would otherwise carry over from an earlier run in the same process.
  sfx::ResetWindowModel();
  sfx::StartPlainFrontEndOnBuffer(keys.data(), keys.size(), AppendOutput, &output);
  sfx::ProgramMain();
  // The front end writes into the local `output`, so it is detached before that string goes away.
  sfx::SetFrontEnd(nullptr);
  sfx::RemoveRunFolder();
  // The program the run holds starts as the process entry starts it, not waited for: the tests
  // wait for what it leaves.
  sfx::ProgramStart start;
  if (sfx::StartHeldProgram(false, &start)) std::free(start.shown);
  sfx::testhooks::SetModuleFileName(nullptr);
  return RunOutput{SplitLines(output)};
}

// Runs a real executable with its own process state. Its path should be absolute, because the
// child enters workFolder before executing it. Standard error is not captured.
RunOutput RunProgram(const fs::path& executable, const std::string& keys, const fs::path& workFolder,
                     const fs::path& tempFolder, int* status) {
  int input[2], output[2];
  if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    // The child must drop its copy of the write end of its own input, or it would never see the
    // end of the keys.
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    // _exit skips destructors and stdio buffers copied from the test. Status 126 means the folder
    // could not be entered, 127 that the program could not be executed.
    if (chdir(workFolder.c_str()) != 0) _exit(126);
    setenv("TMPDIR", tempFolder.c_str(), 1);
    const char* threads = std::getenv("SFX_TEST_THREADS");
    if (threads && *threads) {
      execl(executable.c_str(), executable.c_str(), "--threads", threads, static_cast<char*>(nullptr));
    } else {
      execl(executable.c_str(), executable.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  // While the parent held the write end of the output open, the read loop below would never reach
  // its end.
  close(input[0]);
  close(output[1]);
  // A program that ends before reading every key must not take the test down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // The installer reads keys only while a dialog waits, so the keys go first, then the output
  // is drained; scripts here are far smaller than a pipe's buffer.
  size_t written = 0;
  // write may take only part of the data. An error means that the program has stopped reading,
  // which some cases expect, so it just ends the loop.
  while (written < keys.size()) {
    const ssize_t n = write(input[1], keys.data() + written, keys.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(input[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(output[0]);
  int raw = 0;
  // Waiting comes after draining, since a child blocked on a full output pipe would never exit.
  waitpid(child, &raw, 0);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return RunOutput{SplitLines(text)};
}

// Gives up after 400 pauses of 50 ms, about 20 seconds, and returns false.
bool WaitForFile(const fs::path& path) {
  // A started program runs on its own; this only waits for it to have done its work.
  for (int i = 0; i < 400; ++i) {
    // A shell creates the target of a redirection before the command writes to it, so an empty
    // file does not count as finished.
    if (fs::exists(path) && fs::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace sfxtest
