// What a run of the installer on a damaged image or a failing disk must leave behind, and the
// checks that hold for every such run.
//
// A Scene is one test's folders: fixtures/ for archives and images, and run/ holding the install
// folder dest/, the temporary folder tmp/ and the current folder cwd/ of the run. After a run
// nothing may exist in run/ but those three, cwd/ must be empty, tmp/ must hold no file (the
// run's own folder there is gone with the licence copy), and no temporary name may be left below
// dest/. Every file below dest/ that bears the name of an archived file either holds that file's
// bytes or the run has said "Errore CRC".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/installer_harness.h"

namespace sfxtest {

constexpr char CrcMessage[] = "[Errore] Errore CRC";
constexpr char HeaderMessage[] = "[Errore] Impossibile leggere header";
constexpr char NameMessage[] = "[Errore] Errore di filename in archivio.";
constexpr char SizeMessage[] = "[Errore] Errore nella dimensione del file. Ripetere il download.";
constexpr char MethodMessage[] = "[Errore] Tipo di compressione sconosciuto";

// The outcome a case must have.
struct Outcome {
  std::vector<std::string> lines;    // output lines that must appear
  std::vector<std::string> absent;   // output lines that must not appear
  FileList intact;                   // files below dest/ with exactly this content
  std::vector<std::string> damaged;  // entries that fail their check: nothing of theirs is left
  std::vector<std::string> missing;  // files below dest/ that must not exist
};

class Scene {
 public:
  Scene();
  fs::path Fixture(const std::string& name) const { return work_ / "fixtures" / name; }
  const fs::path& Dest() const { return dest_; }
  const fs::path& Temp() const { return temp_; }

  // Empties run/, lets `prepare` put things in the way, and runs the installer on `image`: the
  // install folder is typed, Enter pressed, then `laterKeys` answer the later dialogs.
  RunOutput Install(const fs::path& image, const std::string& laterKeys = "",
                    const std::function<void()>& prepare = {});

  // Checks `output` and the folders against `expected` and the rules above; `originals` are the
  // archived files by name.
  void Verify(const RunOutput& output, const Outcome& expected, const FileList& originals) const;

 private:
  TempFolder work_;
  fs::path run_;
  fs::path dest_;
  fs::path temp_;
  fs::path cwd_;
};

// One local entry made by hand: the 30-byte header, the name, the data. `crc` and the sizes are
// written as given, so a case can make them lie.
struct LocalEntry {
  std::string name;
  std::string data;  // as stored: raw Deflate for method 8
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc = 0;
  uint32_t uncompressedSize = 0;
};
std::string LocalEntryBytes(const LocalEntry& entry);
// Bytes that end a walk the way a central directory does.
std::string CentralDirectoryStart();

uint32_t Crc32Of(const std::string& bytes);
// Raw Deflate of `bytes` by zlib at level 9.
std::string RawDeflate(const std::string& bytes);

// Offsets inside a ZIP written without extra fields.
size_t NameOffset(const std::string& zip, int index);
size_t DataOffset(const std::string& zip, int index);
uint16_t GetU16(const std::string& bytes, size_t offset);
uint32_t GetU32(const std::string& bytes, size_t offset);

}  // namespace sfxtest
