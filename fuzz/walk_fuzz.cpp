// Runs the whole installer in-process on an image made from the input: the input is the archive,
// placed after a program image of zeros and a prefix holding the true file size, so both passes
// of the walk see it. The plain front end answers with a fixed script: the install folder, the
// password "segreta", then Enter or Esc as the end of input gives.
//
// Checked after every run, besides the sanitizers: the install folder and the temporary folder
// are the only places written, an archive found damaged (by the central directory check of both
// passes) left no install folder, and the run came back (it never ends the process).
//
// Each run starts from an empty scratch folder run/ below a folder made once per process. The
// launch after the install goes through the spawn seam, which starts nothing, so that no
// extracted program is ever started.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/outcome.h"
#include "fuzz/fuzz_image.h"
#include "platform/platform.h"
#include "platform/posix/test_hooks.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;
fs::path image;
fs::path run;
std::string imagePath;
std::string keys;

void Check(bool condition) {
  if (!condition) std::abort();
}

void DiscardOutput(void*, const char*, size_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "sfxkit-walk-fuzz-XXXXXX").string();
  Check(mkdtemp(&pattern[0]) != nullptr);
  scratch = pattern;
  image = scratch / "installer";
  run = scratch / "run";
  imagePath = image.string();
  keys = "\x15" + (run / "dest").string() + "\nsegreta\n";
  setenv("TMPDIR", (run / "tmp").c_str(), 1);
  sfx::testhooks::SetModuleFileName(imagePath.c_str());
  // The program the install would start counts as started and is never run.
  sfx::testhooks::SetSpawnHook([](const char*, char* const*) { return 0; });
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fs::remove_all(run);
  fs::create_directories(run / "tmp");
  fs::create_directories(run / "cwd");
  fs::current_path(run / "cwd");
  Check(fuzzimage::WriteImage(imagePath.c_str(), data, size));

  sfx::testhooks::ResetWindowModel();
  sfx::testhooks::UsePlainFrontEnd(keys.data(), keys.size(), DiscardOutput, nullptr);
  sfx::ProgramMain();

  fs::current_path(scratch);
  Check(fs::is_empty(run / "cwd"));
  // A damaged archive installs nothing: the central directory check runs before any step.
  Check(!sfx::DamageFound() || !fs::exists(run / "dest"));
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(run)) {
    const std::string name = entry.path().filename().string();
    Check(name == "cwd" || name == "tmp" || name == "dest");
    ++entries;
  }
  int scratchEntries = 0;
  for (const auto& entry : fs::directory_iterator(scratch)) {
    (void)entry;
    ++scratchEntries;
  }
  Check(scratchEntries == 2 && entries >= 2);
  return 0;
}
